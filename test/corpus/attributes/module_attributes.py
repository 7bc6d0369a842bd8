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


def submodules_and_failed_imports() -> None:
    import email
    import xml.etree.ElementTree
    import not_a_real_module  # E: Cannot find module `not_a_real_module`

    # A submodule that nothing here (nor the package's own `__init__`) imports is still found,
    # but the read is reported.
    email.charset  # E: Module `email.charset` exists, but was not imported explicitly
    reveal_type(xml.etree.ElementTree.Element)  # E: revealed type: type[Element]
    # A failed import is reported once, where it is written.
    not_a_real_module.anything  # !E: not_a_real_module
