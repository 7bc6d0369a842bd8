# A module attribute in a parameter annotation leaves the module name a module in the body.
from typing import reveal_type
from ctypes import wintypes


def handles(h: wintypes.HANDLE, d: wintypes.DWORD) -> None:
    reveal_type(wintypes)  # E: revealed type: Module[ctypes.wintypes]
    wintypes.WORD  # !E: has no class attribute
