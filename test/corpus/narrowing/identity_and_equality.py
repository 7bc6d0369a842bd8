# Identity tests narrow a name in each branch, and report nothing of their own; equality with a
# literal narrows by the equality of the values' classes: built-in value equality holds within a
# class (and across numbers, across bytes-like values, between a subclass and its base), while an
# `__eq__` written elsewhere may match anything.
import c  # E: Cannot find module `c`
from typing import Literal, reveal_type

if c.d:
    x = 1
else:
    x = None
if x is None:
    reveal_type(x)  # E: revealed type: None
else:
    reveal_type(x)  # E: revealed type: Literal[1]
if x is not None:
    reveal_type(x)  # E: revealed type: Literal[1]
else:
    reveal_type(x)  # E: revealed type: None
if x is None:
    y = x
else:
    z = x


class Token:
    def __eq__(self, other: object) -> bool:
        return True


class Name(str): ...


def f1(x: str) -> None:
    if x == "a":
        reveal_type(x)  # E: revealed type: Literal['a']


def f2(x: Literal["a", "b"] | None) -> None:
    if x == "a":
        reveal_type(x)  # E: revealed type: Literal['a']


def f3(x: int | None) -> None:
    if x == 3:
        reveal_type(x)  # E: revealed type: Literal[3]


def f4(x: bool) -> None:
    if x == True:
        reveal_type(x)  # E: revealed type: Literal[True]


def f5(x: float) -> None:
    if x == 1:
        reveal_type(x)  # E: revealed type: float


def f6(x: bytes | bytearray) -> None:
    if x == b"a":
        reveal_type(x)  # E: revealed type: Literal[b'a'] | bytearray


def f7(x: Token | None) -> None:
    if x == "a":
        reveal_type(x)  # E: revealed type: Token


def f8(x: Name) -> None:
    if x == "a":
        reveal_type(x)  # E: revealed type: Name


def f9(x: str | None) -> None:
    if x != "a":
        reveal_type(x)  # E: revealed type: str | None
