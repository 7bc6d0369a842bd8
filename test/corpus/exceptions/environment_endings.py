# A statement that ends the flow once the platform, version or type-checking tests in it are
# decided (a failing `assert`, an `if` whose decided branches all end) leaves what follows it
# to other configurations: that code is not checked here, though what it defines is still
# there for importers. An ending that does not come from those tests leaves the code checked.
import sys
from typing import reveal_type

from win_only import helper, Handle
from win_plain import plain_helper
from win_raise import raise_helper

reveal_type(helper())  # E: revealed type: int
reveal_type(Handle)  # E: revealed type: type[Handle]
reveal_type(plain_helper())  # E: revealed type: str
reveal_type(raise_helper())  # E: revealed type: bytes


def newer_api(data: bytes) -> str:
    if sys.version_info >= (3, 9):
        return data.removeprefix(b"x").decode()
    return data.decode_old_way()


def linux_code() -> None:
    assert sys.platform == "linux"
    sys.getwindowsversion()  # E: No attribute `getwindowsversion` in module `sys`


def plain_raise() -> None:
    raise ValueError()
    sys.getwindowsversion()  # E: No attribute `getwindowsversion` in module `sys`

# --- win_only.py
import sys
from typing import TYPE_CHECKING

assert sys.platform == "win32" or not TYPE_CHECKING

import msvcrt
import winreg


def helper() -> int:
    msvcrt.getwch()
    return winreg.HKEY_CLASSES_ROOT


class Handle:
    version = sys.getwindowsversion()

# --- win_plain.py
import sys

assert sys.platform == "win32"


def plain_helper() -> str:
    return str(sys.getwindowsversion())

# --- win_raise.py
import sys

if sys.platform != "win32":
    raise ImportError("only on Windows")


def raise_helper() -> bytes:
    sys.getwindowsversion()
    return b""
