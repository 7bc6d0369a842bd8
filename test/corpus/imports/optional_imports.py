# An import inside a `try` is optional when every handler gives the imported name a value:
# a missing module is not reported there. A handler that only catches the failed import and
# goes on leaves the name unbound, so the missing module is still reported.
try:
    import not_installed_pkg_xyz  # !E: Cannot find module
except ImportError:
    not_installed_pkg_xyz = None

try:
    import other_missing_pkg_xyz  # E: Cannot find module `other_missing_pkg_xyz`
except ImportError:
    HAS_OTHER = False
else:
    HAS_OTHER = True

try:
    from third_missing_pkg_xyz import thing  # E: Cannot find module `third_missing_pkg_xyz`
except (ModuleNotFoundError, AttributeError):
    pass

try:
    import guarded_by_value_error_xyz  # E: Cannot find module `guarded_by_value_error_xyz`
except ValueError:
    pass

# Every handler must provide the fallback; a second one that does not makes it required.
try:
    import fourth_missing_pkg_xyz  # E: Cannot find module `fourth_missing_pkg_xyz`
except ImportError:
    fourth_missing_pkg_xyz = None
except ValueError:
    pass

# `del` and `global` give no value.
try:
    import fifth_missing_pkg_xyz  # E: Cannot find module `fifth_missing_pkg_xyz`
except ImportError:
    del fifth_missing_pkg_xyz  # E: `fifth_missing_pkg_xyz` is uninitialized

# Two handlers that both bind the name keep it optional; so does a from-import's name.
try:
    from sixth_missing_pkg_xyz import helper  # !E: Cannot find module
except ImportError:
    helper = None
except AttributeError:
    helper = None
