# An enum class is indexed by member name; a string that is not a literal gives the enum.
from enum import Enum
from typing import reveal_type


class Color(Enum):
    RED = 1
    BLUE = 2


reveal_type(Color["RED"])  # E: revealed type: Literal[Color.RED]
Color["PURPLE"]  # E: Enum `Color` does not have a member named `PURPLE`
Color[0]  # E: Enum `Color` can only be indexed by strings


def by_name(cls: type[Color], name: str) -> None:
    reveal_type(Color[name])  # E: revealed type: Color
    reveal_type(cls["RED"])  # E: revealed type: Color
    cls[0]  # E: Enum type `type[Color]` can only be indexed by strings


class Shade(Enum):
    DARK = 1


# A type variable whose every constraint is an enum indexes as the variable itself.
def by_constrained_name[E: (Color, Shade)](cls: type[E]) -> None:
    reveal_type(cls["RED"])  # E: revealed type: E
    cls[0]  # E: Enum type `type[E]` can only be indexed by strings
