# The class's type arguments come from the constructor's arguments, or from the expected type.
from typing import Generic, TypeVar, reveal_type

T = TypeVar("T")
K = TypeVar("K")
V = TypeVar("V")


class Box(Generic[T]):
    def __init__(self, item: T) -> None: ...


class Pair(Generic[K, V]):
    def __new__(cls, key: K, value: V) -> "Pair[K, V]": ...


class Empty(Generic[T]):
    def __init__(self) -> None: ...


def build() -> None:
    reveal_type(Box("a"))  # E: revealed type: Box[str]
    reveal_type(Pair(1, "a"))  # E: revealed type: Pair[int, str]
    e: Empty[int] = Empty()
    reveal_type(e)  # E: revealed type: Empty[int]
    xs: list[int] = list()
    reveal_type(xs)  # E: revealed type: list[int]
    reveal_type(list([1, 2]))  # E: revealed type: list[int]
    reveal_type(dict(a=1))  # E: revealed type: dict[str, int]


def tuples(t: tuple[int, str], u: tuple[int, str] | tuple[bytes]) -> None:
    reveal_type(tuple(t))  # E: revealed type: tuple[int, str]
    reveal_type(tuple(u))  # E: revealed type: tuple[bytes] | tuple[int, str]
    reveal_type(tuple([1]))  # E: revealed type: tuple[int, ...]
