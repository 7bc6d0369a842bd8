# `==` against a literal narrows to that literal when the values of the two types can only be
# equal within their class: the value equality of `str`, `int`, `bytes` and `bool` does not
# make them equal to values of other types (numbers compare across `bool`, `int`, `float`,
# `complex`; `bytes` with `bytearray`; a subclass with its base). A tuple compares with the
# equality of `tuple`, so it never equals a literal. A class with an `__eq__` of its own keeps
# its type.
from enum import Enum
from typing import Literal, reveal_type


class Token:
    def __eq__(self, other: object) -> bool:
        return True


class Name(str):
    pass


def strings(s: str, kind: Literal["a", "b"] | None) -> None:
    if s == "x":
        reveal_type(s)  # E: revealed type: Literal['x']
    if kind == "a":
        reveal_type(kind)  # E: revealed type: Literal['a']


def numbers(n: int | None, f: float, b: bool) -> None:
    if n == 3:
        reveal_type(n)  # E: revealed type: Literal[3]
    if f == 1:
        reveal_type(f)  # E: revealed type: float
    if b == True:
        reveal_type(b)  # E: revealed type: Literal[True]


def raw(data: bytes | bytearray) -> None:
    if data == b"x":
        reveal_type(data)  # E: revealed type: Literal[b'x'] | bytearray


def custom(t: Token | None, n: Name) -> None:
    if t == "x":
        reveal_type(t)  # E: revealed type: Token
    if n == "x":
        reveal_type(n)  # E: revealed type: Name


class Color(Enum):
    RED = 1
    GREEN = 2


def tuples(v: tuple[int, str] | Color, w: tuple[int, ...] | Literal["all"] | None) -> None:
    if v == Color.RED:
        reveal_type(v)  # E: revealed type: Literal[Color.RED]
    if w == "all":
        reveal_type(w)  # E: revealed type: Literal['all']
    match v:
        case (n, s):
            pass
        case Color.RED:
            reveal_type(v)  # E: revealed type: Literal[Color.RED]
        case _:
            reveal_type(v)  # E: revealed type: Literal[Color.GREEN]
