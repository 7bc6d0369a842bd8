# The members a dataclass gets besides `__init__`: `__hash__` follows `eq`, `frozen` and
# `unsafe_hash`; `__match_args__` lists the positional fields; `__replace__` takes every
# field by keyword.
from dataclasses import dataclass, field
from typing import reveal_type


@dataclass
class Mutable:
    x: int


@dataclass(frozen=True)
class Frozen:
    x: int


@dataclass(eq=False)
class NoEq:
    x: int


@dataclass(unsafe_hash=True)
class Hashed:
    x: int


@dataclass
class Point:
    x: int
    y: int = 0
    z: int = field(default=0, kw_only=True)


def use(m: Mutable, f: Frozen, n: NoEq, h: Hashed, p: Point) -> None:
    reveal_type(Mutable.__hash__)  # E: revealed type: None
    reveal_type(f.__hash__())  # E: revealed type: int
    reveal_type(h.__hash__())  # E: revealed type: int
    reveal_type(Point.__match_args__)  # E: revealed type: tuple[Literal['x'], Literal['y']]
    reveal_type(p.__replace__(y=2))  # E: revealed type: Point
    p.__replace__(w=1)  # E: Unexpected keyword argument `w`
