# The closest overload's errors are given in the order of their places in the call, whatever
# order they were found in, and two errors of one place are both given.
from typing import overload


@overload
def pair(x: int, y: int) -> int: ...
@overload
def pair(x: str, y: str, z: str) -> str: ...
def pair(x: int | str, y: int | str, z: str = "") -> int | str:
    return x


def keywords(b: bytes) -> None:
    # E: (x: int, y: int) -> int [closest match]\n    (x: str, y: str, ...) -> str\n  Argument
    #  `bytes` is not assignable to parameter `y` with type `int` in function `pair`\n  Argument
    #  `bytes` is not assignable to parameter `x` with type `int` in function `pair`
    pair(y=b, x=b)


def one_place(t: tuple[bytes, bytes]) -> None:
    # E: (x: int, y: int) -> int [closest match]\n    (x: str, y: str, z: str) -> str\n  Argument
    #  `bytes` is not assignable to parameter `x` with type `int` in function `pair`\n  Argument
    #  `bytes` is not assignable to parameter `y` with type `int` in function `pair`
    pair(*t)


def mixed(b: bytes, t: tuple[bytes, ...]) -> None:
    # E: (bytes, *tuple[bytes, ...])\n  Possible overloads:\n    (x: int, y: int) -> int [closest
    #  match]\n    (x: str, y: str, z: str) -> str\n  Argument `bytes` is not assignable to
    #  parameter `x` with type `int` in function `pair`\n  Argument `bytes` is not assignable to
    #  parameter `y` with type `int` in function `pair`
    pair(b, *t)
