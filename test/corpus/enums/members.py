# Enum members are instances of their enum with literal types of their own; `.value` has
# the type of the value written for the member.
from enum import Enum, IntEnum, auto
from typing import Literal, reveal_type


class Color(Enum):
    RED = 1
    GREEN = 2


class Status(IntEnum):
    OK = 200
    NOT_FOUND = 404


class Kind(Enum):
    A = auto()
    B = auto()


def use(c: Color, s: Status) -> None:
    reveal_type(Color.RED)  # E: revealed type: Literal[Color.RED]
    reveal_type(Color.RED.value)  # E: revealed type: Literal[1]
    reveal_type(c.value)  # E: revealed type: Literal[1, 2]
    reveal_type(Color["GREEN"])  # E: revealed type: Literal[Color.GREEN]
    reveal_type(Color(1))  # E: revealed type: Color
    Color.PURPLE  # E: Class `Color` has no class attribute `PURPLE`
    Color["PURPLE"]  # E: Enum `Color` does not have a member named `PURPLE`
    x: int = s
    y: int = c  # E: `Color` is not assignable to variable `y` with type `int`
    m: Literal[Color.RED] = Color.RED


def iterate() -> None:
    for member in Color:
        reveal_type(member)  # E: revealed type: Color
