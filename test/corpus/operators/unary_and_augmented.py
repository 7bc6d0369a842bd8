# Unary operators call `__neg__`, `__pos__` and `__invert__`; augmented assignment tries the
# in-place method first and checks the result against the target's declared type.
from enum import IntEnum
from typing import Callable, reveal_type


def unary(n: int, s: str, b: bool) -> None:
    reveal_type(-n)  # E: revealed type: int
    reveal_type(~n)  # E: revealed type: int
    reveal_type(not n)  # E: revealed type: bool
    -s  # E: Unary `-` is not supported on `str`


def augmented(xs: list[int], n: int, s: str) -> None:
    xs += [n]
    total: int = 0
    total += n
    total += s  # E: `+=` is not supported between `int` and `str`
    ratio: int = 1
    ratio /= 2  # E: Augmented assignment result `float` is not assignable to `int`


class Color(IntEnum):
    RED = 1


def literal_operands(f: Callable[[], int], t: tuple[int, str]) -> None:
    reveal_type(-1)  # E: revealed type: Literal[-1]
    reveal_type(~0)  # E: revealed type: Literal[-1]
    reveal_type(not 0)  # E: revealed type: Literal[True]
    reveal_type(not None)  # E: revealed type: Literal[True]
    # An enum member's literal has no negation of its own: the class's method answers.
    reveal_type(-Color.RED)  # E: revealed type: int
    # What has no such method at all is refused by the operator itself.
    -t  # E: Unary `-` is not supported on `tuple[int, str]`
    ~f  # E: Unary `~` is not supported on `() -> int`
    -None  # E: Unary `-` is not supported on `None`
    -"a"  # E: Unary `-` is not supported on `Literal['a']`


def augmented_results(n: int) -> None:
    # The division by a literal zero is reported and the target still holds its type.
    q = n
    q //= 0  # E: Cannot divide by zero: `//=` with a literal zero divisor
    reveal_type(q)  # E: revealed type: int
    # A result that does not fit leaves the declared type in place.
    kept: int = 0
    kept += 1.5  # E: Augmented assignment result `float` is not assignable to `int`
    reveal_type(kept)  # E: revealed type: int
    words = "a"
    words += "b"
    reveal_type(words)  # E: revealed type: LiteralString
