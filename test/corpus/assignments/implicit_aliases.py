# An unannotated module-level assignment of a type expression defines a type alias that
# annotations can use; inside a function the same assignment is an ordinary value.
from typing import Optional, TypeVar, reveal_type

T = TypeVar("T")

IntList = list[int]
MaybeInt = int | None
Names = Optional[list[str]]
Pair = tuple[T, T]
Mapping2 = dict[str, IntList]


def use(a: IntList, b: MaybeInt, c: Names, p: Pair[str], m: Mapping2) -> None:
    reveal_type(a)  # E: revealed type: list[int]
    reveal_type(b)  # E: revealed type: int | None
    reveal_type(c)  # E: revealed type: list[str] | None
    reveal_type(p)  # E: revealed type: tuple[str, str]
    reveal_type(m)  # E: revealed type: dict[str, list[int]]


def wrong() -> None:
    x: IntList = ["a"]  # E: is not assignable
