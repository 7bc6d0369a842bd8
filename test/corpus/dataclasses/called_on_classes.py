# `dataclass` called as a function on a class checks the class as the decorator does.
from dataclasses import dataclass
from enum import Enum
from typing import NamedTuple, Protocol, reveal_type


class Shape(Protocol):
    sides: int


class Color(Enum):
    RED = 1


class Pair(NamedTuple):
    a: int


class Plain:
    x: int


dataclass(Shape)  # E: `@dataclass` cannot be applied to Protocol `Shape`
dataclass(Color)  # E: Cannot apply `@dataclass` to Enum `Color`
dataclass(Pair)  # E: Cannot apply `@dataclass` to NamedTuple `Pair`
reveal_type(dataclass(Plain))  # E: revealed type: type[Plain]
frozen = dataclass(frozen=True)
