# After the colon of a `for` or `with` header, a type comment annotates the targets.
from typing import IO, Iterator, Tuple, reveal_type


def points() -> Iterator[Tuple[int, int]]:
    yield 1, 2


def loops() -> None:
    for i in [1, 2]:  # type: float
        reveal_type(i)  # E: revealed type: float
    for x, y in points():  # type: float, float
        x = "s"  # E: `Literal['s']` is not assignable to variable `x` with type `float`
    for s in [1]:  # type: str  # E: Cannot use variable `s` with type `str` to iterate over elements of type `int`
        pass


def files() -> None:
    with open("f") as fh:  # type: IO[str]
        fh = 1  # E: `Literal[1]` is not assignable to variable `fh` with type `IO[str]`
    with open("a") as a, open("b") as b:  # type: IO[str], IO[str]
        b = 2  # E: `Literal[2]` is not assignable to variable `b` with type `IO[str]`
