# `in` and `not in` tests against containers written out in the source narrow the subject to
# the listed values (and away from them); other containers narrow through their element type.
from enum import Enum
from typing import Literal, reveal_type


class Color(Enum):
    RED = 1
    GREEN = 2
    BLUE = 3


def in_literal_tuple(x: Literal[1, 2, 3]) -> None:
    if x in (1, 2):
        reveal_type(x)  # E: revealed type: Literal[1, 2]
    else:
        reveal_type(x)  # E: revealed type: Literal[3]


def not_in_enum_members(c: Color) -> None:
    if c not in (Color.RED, Color.GREEN):
        reveal_type(c)  # E: revealed type: Literal[Color.BLUE]


def starred_elements_narrow_nothing(x: int | None, rest: list[int]) -> None:
    if x in (1, *rest):
        reveal_type(x)  # E: revealed type: int | None


def list_of_literals(x: int, allowed: list[Literal[1, 2]]) -> None:
    if x in allowed:
        reveal_type(x)  # E: revealed type: Literal[1, 2]


# A dict built in place may gain and lose keys after it is built, so its keys so far do not
# bound what a key found in it can be; a declared TypedDict's keys do.
def dict_built_in_place_keeps_its_key_type(z: str, n: int | str) -> None:
    h = {"k": 1}
    h["j"] = 2
    if z in h:
        reveal_type(z)  # E: revealed type: str
    if n in h:
        reveal_type(n)  # E: revealed type: str
    del h["k"]
    lit: Literal["k"] = "k"
    if lit not in h:
        reveal_type(lit)  # E: revealed type: Literal['k']
