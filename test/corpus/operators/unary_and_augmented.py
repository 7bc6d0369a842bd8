# Unary operators call `__neg__`, `__pos__` and `__invert__`; augmented assignment tries the
# in-place method first and checks the result against the target's declared type.
from typing import reveal_type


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
