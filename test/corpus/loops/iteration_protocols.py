# What a `for` loop iterates: `__iter__`, the old `__getitem__` protocol, tuples position
# by position, and each member of a union.
from typing import Iterator, NamedTuple, reveal_type


class Indexed:
    def __getitem__(self, i: int) -> str:
        return "x"


class Point(NamedTuple):
    x: int
    y: str


class Countdown:
    def __iter__(self) -> Iterator[float]:
        return iter([1.0])


class Nothing:
    pass


class KeyedByName:
    def __getitem__(self, key: str) -> str:
        return key


def loops(p: Point, u: list[int] | tuple[str, bytes], t: tuple[int, *tuple[str, ...]]) -> None:
    for a in Indexed():
        reveal_type(a)  # E: revealed type: str
    for b in p:
        reveal_type(b)  # E: revealed type: int | str
    for c in Countdown():
        reveal_type(c)  # E: revealed type: float
    for d in u:
        reveal_type(d)  # E: revealed type: bytes | int | str
    for e in t:
        reveal_type(e)  # E: revealed type: int | str
    for f in Nothing():  # E: Type `Nothing` is not iterable
        pass
    for g in ():
        reveal_type(g)  # E: revealed type: Never
    # A `__getitem__` that does not take an integer fails the iteration, which names the value.
    # E: Type `KeyedByName` is not iterable\n  Argument `int` is not assignable to parameter `key`
    for h in KeyedByName():
        reveal_type(h)  # E: revealed type: str


async def async_loops(xs: list[int]) -> None:
    async for x in xs:  # E: Type `list[int]` is not an async iterable
        pass
