# `evolve` and `assoc` check their changes against the class's own fields (`evolve` by
# `__init__` names, `assoc` by attribute names); `fields_dict` gives each field's `Attribute`;
# both introspection functions report a class that is not an attrs class.
from dataclasses import dataclass
from typing import Generic, TypeVar, reveal_type

import attr
from attrs import define, evolve, fields, fields_dict

T = TypeVar("T")


@define
class Point:
    x: int
    _hidden: str = "h"


@define
class Cell(Generic[T]):
    value: T


@dataclass
class Plain:
    x: int


class NotAClass:
    pass


def changes(p: Point, c: Cell[str], q: Plain, pc: Point | Plain) -> None:
    reveal_type(evolve(p, x=2))  # E: revealed type: Point
    evolve(p, x="a")  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int`
    evolve(p, hidden="b")
    evolve(p, nope=1)  # E: Unexpected keyword argument `nope`
    attr.assoc(p, _hidden="b")
    attr.assoc(p, hidden="b")  # E: Unexpected keyword argument `hidden`
    evolve(c, value=1)  # E: Argument `Literal[1]` is not assignable to parameter `value` with type `str`
    evolve(q, x=1)  # E: First argument is not an attrs class
    reveal_type(evolve(pc, x=1))  # E: First argument is not an attrs class # E: revealed type: Plain | Point


def introspect() -> None:
    reveal_type(fields_dict(Point)["x"])  # E: revealed type: Attribute[int]
    reveal_type(fields_dict(Cell[bytes])["value"])  # E: revealed type: Attribute[bytes]
    fields_dict(Plain)  # E: Argument to `fields_dict()` is not an attrs class
    fields(NotAClass)  # E: Argument to `fields()` is not an attrs class
    fields(Point)
