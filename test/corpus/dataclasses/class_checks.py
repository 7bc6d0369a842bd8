# Decorator targets that cannot be dataclasses, frozen inheritance, `slots`, `KW_ONLY` and
# the field specifier's defaults.
from dataclasses import KW_ONLY, dataclass, field
from enum import Enum
from typing import NamedTuple, TypedDict


@dataclass
class Color(Enum):  # E: Cannot apply `@dataclass` to Enum `Color`
    RED = 1


@dataclass
class Movie(TypedDict):  # E: Cannot apply `@dataclass` to TypedDict `Movie`
    title: str


@dataclass
class Pair(NamedTuple):  # E: Cannot apply `@dataclass` to NamedTuple `Pair`
    a: int


@dataclass
class Thawed:
    x: int


@dataclass(frozen=True)
class Ice(Thawed):  # E: Cannot inherit frozen dataclass `Ice` from non-frozen dataclass `Thawed`
    y: int


@dataclass(slots=True)
class Slotted:  # E: Cannot specify both `slots=True` and `__slots__`
    __slots__ = ("x",)
    x: int


@dataclass
class TwoSentinels:
    a: int
    _: KW_ONLY
    b: int
    __: KW_ONLY  # E: `__` is KW_ONLY, but KW_ONLY has already been specified
    c: int


@dataclass
class Defaults:
    # No signature of the standard `field` takes both; the class check adds nothing to that.
    a: int = field(default=1, default_factory=int)  # E: No matching overload found for function `dataclasses.field` # !E: cannot specify more than one
    b = field(default=1)  # E: `b` is a dataclass field but has no type annotation


@dataclass(frozen=True)
class Locked:
    x: int

    def __setattr__(self, name: str, value: object) -> None:  # E: Cannot override `__setattr__` in a frozen dataclass
        pass
