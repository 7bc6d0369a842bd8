# `is` and `is not` against singletons (None, the two booleans, enum members), `!=` against
# literals, and `type(x) != C` for a class that cannot be subclassed.
from enum import Enum
from typing import Literal, reveal_type


class Color(Enum):
    RED = 1
    GREEN = 2
    BLUE = 3


def bools(b: bool) -> None:
    if b is not False:
        reveal_type(b)  # E: revealed type: Literal[True]


def enums(c: Color) -> None:
    if c is Color.RED:
        reveal_type(c)  # E: revealed type: Literal[Color.RED]


def not_equal_to_literal(x: Literal[1, 2]) -> None:
    if x != 1:
        reveal_type(x)  # E: revealed type: Literal[2]


def type_not_equal(x: int | bool) -> None:
    if type(x) != bool:
        reveal_type(x)  # E: revealed type: int
