# `%` on a string formats it, so a zero on its right is no divisor; operands that are still
# being solved are read through their answers; a failing dunder call reads as an operator error.
from typing import reveal_type


def formatting(n: int, s: str, b: bytes, unknown) -> None:
    "%d" % 0  # !E: Cannot divide by zero
    unknown % 0  # !E: Cannot divide by zero
    unknown / 0  # E: Cannot divide by zero: `/` with a literal zero divisor
    s % 0  # !E: Cannot divide by zero
    b % 0  # !E: Cannot divide by zero
    n % 0  # E: Cannot divide by zero: `%` with a literal zero divisor
    n // 0  # E: Cannot divide by zero: `//` with a literal zero divisor
    t = "x%d"
    t %= 0  # !E: Cannot divide by zero
    m = 5
    m %= 0  # E: Cannot divide by zero: `%=` with a literal zero divisor


def from_a_call(items: tuple[str, ...]) -> None:
    parts = list(items)
    parts[0] += "?"  # !E: is not supported
    reveal_type(parts[0] + "?")  # E: revealed type: str


class Money:
    def __add__(self, other: "Money") -> "Money":
        return self


def contexts(m: Money, xs: list[int]) -> None:
    m + 1  # E: `+` is not supported between `Money` and `Literal[1]`
    -m  # E: Unary `-` is not supported on `Money`
    xs["a"]  # E: Cannot index into `list[int]`
