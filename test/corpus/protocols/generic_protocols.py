# Generic protocols solve their type arguments from the matching class.
from typing import Iterator, Protocol, TypeVar, reveal_type

T = TypeVar("T")
T_co = TypeVar("T_co", covariant=True)


class Source(Protocol[T_co]):
    def read(self) -> T_co: ...


class Numbers:
    def read(self) -> int:
        return 0


def drain(s: Source[T]) -> T:
    return s.read()


def use(n: Numbers) -> None:
    reveal_type(drain(n))  # E: revealed type: int
    s: Source[str] = n  # E: `Numbers` is not assignable to variable `s` with type `Source[str]`


class Countdown:
    def __iter__(self) -> Iterator[int]:
        return iter([3, 2, 1])


def loop(c: Countdown) -> None:
    for i in c:
        reveal_type(i)  # E: revealed type: int
