# Type aliases stand for the type they name, in all three spellings (implicit, `TypeAlias`
# and the `type` statement), generic ones included.
from typing import TypeAlias, TypeVar, reveal_type

T = TypeVar("T")

IntList = list[int]
Pair: TypeAlias = tuple[str, bytes]
type Matrix = list[list[float]]
Grid = list[list[T]]
type Table[K, V] = dict[K, list[V]]


def use(a: IntList, b: Pair, c: Matrix, d: Grid[str], e: Table[str, int]) -> None:
    reveal_type(a[0])  # E: revealed type: int
    reveal_type(b[1])  # E: revealed type: bytes
    reveal_type(c[0])  # E: revealed type: list[float]
    reveal_type(d[0])  # E: revealed type: list[str]
    reveal_type(e["k"])  # E: revealed type: list[int]


def mismatch(xs: list[str]) -> None:
    x: IntList = xs  # E: is not assignable to variable `x`
