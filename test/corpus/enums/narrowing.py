# Comparisons with enum members narrow enum values member by member.
from enum import Enum
from typing import reveal_type


class Direction(Enum):
    NORTH = "n"
    SOUTH = "s"
    EAST = "e"


def turn(d: Direction) -> None:
    if d is Direction.NORTH:
        reveal_type(d)  # E: revealed type: Literal[Direction.NORTH]
    else:
        reveal_type(d)  # E: revealed type: Literal[Direction.EAST, Direction.SOUTH]
    if d == Direction.SOUTH:
        reveal_type(d)  # E: revealed type: Literal[Direction.SOUTH]


def all_members(d: Direction) -> str:
    if d is Direction.NORTH or d is Direction.SOUTH:
        return "vertical"
    reveal_type(d)  # E: revealed type: Literal[Direction.EAST]
    return "horizontal"
