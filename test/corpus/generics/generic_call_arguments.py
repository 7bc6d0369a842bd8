# A call of a generic function or class used as an argument is solved on its own, within what
# the enclosing call already knows, and its result only bounds the enclosing call's type
# variables: a later argument may still widen them to a common type, as it would for any other
# argument.
from itertools import chain, repeat
from typing import Generic, Iterable, Iterator, TypeVar, reveal_type

T = TypeVar("T")
U = TypeVar("U")


def each(x: T) -> Iterator[T]: ...
def one(x: T) -> list[T]: ...
def both(a: Iterable[T], b: Iterable[T]) -> list[T]: ...
def same(a: list[T], b: list[T]) -> T: ...


class Repeat(Generic[U]):
    def __init__(self, x: U) -> None: ...
    def __iter__(self) -> Iterator[U]: ...


def widened(n: int, floats: list[float]) -> None:
    reveal_type(chain(repeat(0, n), floats))  # E: revealed type: chain[float]
    reveal_type(both(each(0), floats))  # E: revealed type: list[float]
    reveal_type(both(Repeat(0), floats))  # E: revealed type: list[float]
    reveal_type(both(one(0), floats))  # E: revealed type: list[float]
    # In the other order the first argument's type is the inner call's context.
    reveal_type(both(floats, each(0)))  # E: revealed type: list[float]
    reveal_type(same(floats, one(0)))  # E: revealed type: float


def invariant(floats: list[float]) -> None:
    # A `list[int]` is no `list[float]`: nothing widens an invariant argument.
    same(one(0), floats)  # E: Argument `list[float]` is not assignable to parameter `b` with type `list[int]`
