# An import inside a `try` whose handlers catch the failed import is optional: a missing
# module is not reported there.
try:
    import not_installed_pkg_xyz  # !E: Cannot find module
except ImportError:
    not_installed_pkg_xyz = None

try:
    import other_missing_pkg_xyz  # !E: Cannot find module
except ImportError:
    HAS_OTHER = False
else:
    HAS_OTHER = True

try:
    from third_missing_pkg_xyz import thing  # !E: Cannot find module
except (ModuleNotFoundError, AttributeError):
    pass

try:
    import guarded_by_value_error_xyz  # E: Cannot find module `guarded_by_value_error_xyz`
except ValueError:
    pass
