# Module attributes come from the module's exports; names that the module defines only on
# another platform are missing unless the read is guarded by a platform check.
import os.path
import sys
from typing import reveal_type


def windows_version() -> None:
    sys.getwindowsversion()  # E: No attribute `getwindowsversion` in module `sys`


def guarded_windows_version() -> None:
    if sys.platform == "win32":
        sys.getwindowsversion()  # !E: No attribute


def submodule_read() -> None:
    reveal_type(os.path.sep)  # E: revealed type: LiteralString
    os.path.nonexistent  # E: No attribute `nonexistent` in module `os.path`
