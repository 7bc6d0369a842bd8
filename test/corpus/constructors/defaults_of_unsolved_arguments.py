# A constructor call that leaves a type parameter unsolved gives it its default; a default that
# names an earlier parameter reads that parameter's argument, so when the earlier one is fixed
# by the object's first use the later one follows it.
from typing import Generic, TypeVar, reveal_type

T = TypeVar("T")
U = TypeVar("U", default=list[T])
S = TypeVar("S", default=str)


class Box(Generic[T, U]):
    def __init__(self) -> None: ...
    def put(self, x: T) -> None: ...
    def get(self) -> U: ...


class Tagged(Generic[T, S]):
    def __init__(self, item: T) -> None: ...


def pinned_by_first_use() -> None:
    b = Box()
    b.put(1)
    reveal_type(b)  # E: revealed type: Box[int, list[int]]
    reveal_type(b.get())  # E: revealed type: list[int]


def never_pinned() -> None:
    b = Box()
    reveal_type(b.get())  # E: revealed type: list[Unknown]


def given_explicitly() -> None:
    reveal_type(Box[int]())  # E: revealed type: Box[int, list[int]]
    reveal_type(Box[int, set[str]]())  # E: revealed type: Box[int, set[str]]


def plain_default() -> None:
    reveal_type(Tagged(1))  # E: revealed type: Tagged[int]
