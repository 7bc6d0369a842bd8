# A call of a generic function solves its type variables from the arguments.
from typing import Sequence, TypeVar, reveal_type

T = TypeVar("T")
K = TypeVar("K")
V = TypeVar("V")


def first(items: Sequence[T]) -> T:
    return items[0]


def invert(d: dict[K, V]) -> dict[V, K]:
    return {v: k for k, v in d.items()}


def pair(a: T, b: T) -> list[T]:
    return [a, b]


def calls(ints: list[int], names: tuple[str, ...], d: dict[str, bytes], n: int, s: str) -> None:
    reveal_type(first(ints))  # E: revealed type: int
    reveal_type(first(names))  # E: revealed type: str
    reveal_type(invert(d))  # E: revealed type: dict[bytes, str]
    reveal_type(pair(n, n))  # E: revealed type: list[int]
    first(n)  # E: Argument `int` is not assignable to parameter `items`
