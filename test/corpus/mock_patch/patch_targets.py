# The dotted target string of `unittest.mock.patch`: its longest prefix that names a module is
# the module, and every later part must be an attribute of what comes before it.
from unittest import mock
from unittest.mock import patch

patch("mock_patch.targets.helper")  # !E: attribute
patch("mock_patch.targets.Service.fetch")  # !E: attribute
mock.patch("mock_patch.targets.Service.retries")  # !E: attribute
patch("mock_patch.targets.missing")  # E: No attribute `missing` in module `mock_patch.targets`
patch("mock_patch.targets.Service.nope")  # E: Class `Service` has no class attribute `nope`
patch(target="mock_patch.targets.gone")  # E: No attribute `gone`
mock.patch("os.path.joinn")  # E: No attribute `joinn`

# A name of `builtins` may be patched into a module that does not define it.
patch("mock_patch.targets.open")  # !E: attribute
# ... but not a private one.
patch("mock_patch.targets._private")  # E: No attribute `_private`

# Calls that could create the attribute, or whose target is not a plain dotted literal, are
# not checked.
patch("mock_patch.targets.missing", create=True)  # !E: attribute
patch("mock_patch.targets.missing", create=False)  # E: No attribute `missing`
patch("mock_patch..missing")  # !E: attribute
patch("missing")  # !E: attribute
patch("no_such_module.thing")  # !E: attribute
name = "mock_patch.targets.missing"
patch(name)  # !E: attribute
