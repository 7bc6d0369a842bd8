# Comprehensions and displays infer their element types from the elements; literal elements
# are widened to their classes.
from typing import reveal_type


def displays(n: int, s: str) -> None:
    reveal_type([n, n])  # E: revealed type: list[int]
    reveal_type([1, 2])  # E: revealed type: list[int]
    reveal_type({n: s})  # E: revealed type: dict[int, str]
    reveal_type({s, s})  # E: revealed type: set[str]
    reveal_type([n, s])  # E: revealed type: list[int | str]


def comprehensions(xs: list[int], names: dict[str, bytes]) -> None:
    reveal_type([x * 2 for x in xs])  # E: revealed type: list[int]
    reveal_type({k: v for k, v in names.items()})  # E: revealed type: dict[str, bytes]
    reveal_type({str(x) for x in xs})  # E: revealed type: set[str]
    reveal_type([x for x in xs if x > 0])  # E: revealed type: list[int]
    reveal_type([(x, k) for x in xs for k in names])  # E: revealed type: list[tuple[int, str]]


def generators(xs: list[int]) -> None:
    gen = (x for x in xs)
    for g in gen:
        reveal_type(g)  # E: revealed type: int


def narrowing_inside(values: list[int | None]) -> None:
    reveal_type([v for v in values if v is not None])  # E: revealed type: list[int]


def hinted(n: int) -> None:
    a: list[float] = [n, n]
    reveal_type(a)  # E: revealed type: list[float]
    b: list[str] = [n]  # E: is not assignable
