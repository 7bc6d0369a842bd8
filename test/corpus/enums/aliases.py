# A body assignment of another member's name makes an alias of that member, not a new member.
from enum import Enum
from typing import Literal, assert_never, reveal_type


class Color(Enum):
    RED = 1
    CRIMSON = RED
    GREEN = 2


def name(c: Color) -> str:
    reveal_type(Color.CRIMSON)  # E: revealed type: Literal[Color.RED]
    if c is Color.RED:
        return "red"
    elif c is Color.GREEN:
        return "green"
    else:
        assert_never(c)


def pick(c: Literal[Color.CRIMSON]) -> Literal[Color.RED]:
    return c
