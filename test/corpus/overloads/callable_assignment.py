# An overloaded function is assignable to a callable type when its overloads together accept
# every case of the callable's parameter types: a union parameter is split into its members,
# `bool` into its two literals, an enum into its members.
from enum import Enum
from typing import Callable, Literal, overload


@overload
def convert(x: int) -> int: ...
@overload
def convert(x: str) -> str: ...
def convert(x: int | str) -> int | str:
    return x


ok: Callable[[int | str], int | str] = convert  # !E: not assignable
narrower: Callable[[int], int] = convert  # !E: not assignable
wider: Callable[[int | bytes], int] = convert  # E: not assignable


@overload
def flag(x: Literal[True]) -> int: ...
@overload
def flag(x: Literal[False]) -> str: ...
def flag(x: bool) -> int | str:
    return 1 if x else "a"


by_bool: Callable[[bool], int | str] = flag  # !E: not assignable


class Color(Enum):
    RED = 1
    BLUE = 2


@overload
def paint(c: Literal[Color.RED]) -> int: ...
@overload
def paint(c: Literal[Color.BLUE]) -> str: ...
def paint(c: Color) -> int | str:
    return 1


by_member: Callable[[Color], int | str] = paint  # !E: not assignable


@overload
def pair(a: int, b: int) -> int: ...
@overload
def pair(a: str, b: str) -> str: ...
def pair(a: int | str, b: int | str) -> int | str:
    return a


# `(str, int)` is accepted by neither overload.
mixed: Callable[[int | str, int | str], int | str] = pair  # E: not assignable
