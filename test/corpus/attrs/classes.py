# attrs classes are dataclass-like: their fields become `__init__` parameters. `attr.s`
# collects only `attr.ib()` members unless `auto_attribs=True`; `define` collects annotated
# names unless some `field()` is unannotated.
from typing import reveal_type

import attr
from attrs import define, field, frozen


@attr.s
class Legacy:
    x = attr.ib()
    y: int = attr.ib(default=0)
    note: str = "not a field"


@attr.s(auto_attribs=True)
class Auto:
    x: int
    y: str = "a"


@define
class Modern:
    x: int
    y: list[int] = field(factory=list)


@define
class Detected:
    x: int
    y = field(default=0)


@frozen
class Point:
    x: int
    y: int


def build(n: int, s: str) -> None:
    Legacy(1, 2)
    Legacy(1, 2, "x")  # E: Expected 2 positional arguments
    Auto(n, s)
    Auto(s)  # E: Argument `str` is not assignable to parameter `x` with type `int`
    Modern(n)
    Modern(n, [n])
    Detected(s)
    Detected(s, s)  # E: Expected 1 positional argument, got 2
    Point(1, 2).x = 3  # E: Cannot set field `x`
