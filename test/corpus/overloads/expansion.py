# When no overload accepts an argument as it is, its type is split into cases and each case
# picks its overload: union members, the two bools, the members of an enum (not of a flag).
from enum import Enum, Flag
from typing import Literal, overload, reveal_type


class Mode(Enum):
    READ = 1
    WRITE = 2


class Perm(Flag):
    X = 1
    W = 2


@overload
def open_as(m: Literal[Mode.READ]) -> str: ...
@overload
def open_as(m: Literal[Mode.WRITE]) -> bytes: ...
def open_as(m: Mode) -> str | bytes:
    return ""


@overload
def toggle(b: Literal[True]) -> int: ...
@overload
def toggle(b: Literal[False]) -> str: ...
def toggle(b: bool) -> int | str:
    return 1


@overload
def perm(p: Literal[Perm.X]) -> int: ...
@overload
def perm(p: Literal[Perm.W]) -> str: ...
def perm(p: Perm) -> int | str:
    return 1


mode: Mode = Mode.READ
flag: bool = True
p: Perm = Perm.X
reveal_type(open_as(mode))  # E: revealed type: bytes | str
reveal_type(toggle(flag))  # E: revealed type: int | str
# A flag's values combine members: it is not split.
perm(p)  # E: No matching overload found for function `perm`
