# `replace` checks its changes against each dataclass member of its first argument (through
# the class's `__replace__`); `asdict` gives what its declaration says, `dict[str, Any]`, so
# the dictionary takes any value.
from dataclasses import asdict, dataclass, replace
from typing import Any, Generic, TypeVar, reveal_type

T = TypeVar("T")


@dataclass
class Point:
    x: int
    y: int = 0


@dataclass
class Label:
    text: str


@dataclass
class Box(Generic[T]):
    item: T


@dataclass
class Line:
    start: Point
    points: list[Point]
    name: str


def changes(p: Point, pl: Point | Label, b: Box[int], n: int) -> None:
    reveal_type(replace(p, x=1))  # E: revealed type: Point
    replace(p, x="a")  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int`
    replace(p, z=1)  # E: Unexpected keyword argument `z`
    reveal_type(replace(pl))  # E: revealed type: Label | Point
    replace(pl, text="t")  # E: Unexpected keyword argument `text`
    replace(b, item="a")  # E: Argument `Literal['a']` is not assignable to parameter `item` with type `int`
    replace(n)  # E: `int` is not assignable to upper bound `DataclassInstance`


def as_dicts(line: Line, b: Box[str], d: Any) -> None:
    reveal_type(asdict(line))  # E: revealed type: dict[str, Any]
    reveal_type(asdict(line)["start"])  # E: revealed type: Any
    reveal_type(asdict(b))  # E: revealed type: dict[str, Any]
    reveal_type(asdict(d))  # E: revealed type: dict[str, Any]
    row = asdict(line)
    row["start"] = (0, 0)
    row["extra"] = [1]
