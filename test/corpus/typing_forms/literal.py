# `Literal[...]` takes literal values, enum members and other literal types.
from enum import Enum
from typing import Literal, reveal_type


class Color(Enum):
    RED = 1
    GREEN = 2


Small = Literal[1, 2]


def f(
    a: Literal[1, -2, "a", b"x", True, None],
    b: Literal[Color.RED],
    c: Literal[Small, 3],
    d: Literal[1.5],  # E: Invalid literal expression
    e: Literal[Color.PURPLE],  # E: `Color.PURPLE` is not a valid enum member
    g: Literal[int],  # E: Invalid type inside literal, `int`
) -> None:
    reveal_type(b)  # E: revealed type: Literal[Color.RED]
    reveal_type(c)  # E: revealed type: Literal[1, 2, 3]
