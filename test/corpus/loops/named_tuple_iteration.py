# A named tuple iterates by its fields, position by position, unless it declares an
# `__iter__` of its own; then iterating goes through that method.
from typing import Iterator, NamedTuple, reveal_type


class Point(NamedTuple):
    x: int
    y: str


class Floats(NamedTuple):
    x: int
    y: str

    def __iter__(self) -> Iterator[float]:
        return iter([1.0])


class Broken(NamedTuple):
    x: int

    def __iter__(self) -> int:  # E: Class member `Broken.__iter__` overrides parent class `NamedTupleFallback` in an inconsistent manner
        return 1


def fields(p: Point) -> None:
    a, b = p
    reveal_type(a)  # E: revealed type: int
    reveal_type(b)  # E: revealed type: str
    for c in p:
        reveal_type(c)  # E: revealed type: int | str


def own_iter(f: Floats) -> None:
    for a in f:
        reveal_type(a)  # E: revealed type: float
    b, c = f
    reveal_type(b)  # E: revealed type: float


def not_an_iterator(b: Broken) -> None:
    for a in b:  # E: Type `Broken` is not iterable
        pass
