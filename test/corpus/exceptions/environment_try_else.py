# The `else` clause of a `try` runs only when the body completes. A body that raises on every
# path once the platform or version tests in it are decided leaves the `else` clause to other
# configurations: it is not checked, and what it defines is not seen after the statement.
import sys
from typing import reveal_type

try:
    if sys.platform == "win32":
        handle = 1
    else:
        raise ImportError("not windows")
    import ctypes
except ImportError:

    def features() -> int:
        return 0

else:

    def features() -> str:
        sys.getwindowsversion()
        return ""

    version = sys.getwindowsversion()


reveal_type(features)  # E: revealed type: () -> int


def probe() -> int:
    try:
        if sys.platform == "linux":
            raise ImportError
    except ImportError:
        return 1
    else:
        return ""


try:
    assert sys.version_info < (3, 0)
    old = True
except AssertionError:
    old = False
else:
    old = "unused"

reveal_type(old)  # E: revealed type: Literal[False]

try:
    if sys.platform == "linux":
        name = "linux"
except ImportError:
    name = ""
else:
    sys.getwindowsversion()  # E: No attribute `getwindowsversion` in module `sys`


# As with a branch of an `if` inactive here, the names only the `else` clause defines are
# unknown.
def windows_only() -> None:
    print(version)  # E: Could not find name `version`
