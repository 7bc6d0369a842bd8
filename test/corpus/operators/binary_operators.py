# Binary operators call the left operand's dunder method, then the reflected method of the
# right operand.
from typing import reveal_type


class Vector:
    def __add__(self, other: "Vector") -> "Vector":
        return self

    def __mul__(self, k: int) -> "Vector":
        return self

    def __rmul__(self, k: int) -> "Vector":
        return self


def arithmetic(a: int, b: int, s: str, v: Vector, xs: list[int], ys: list[int]) -> None:
    reveal_type(a + b)  # E: revealed type: int
    reveal_type(a / b)  # E: revealed type: float
    reveal_type(s + s)  # E: revealed type: str
    reveal_type(v + v)  # E: revealed type: Vector
    reveal_type(v * a)  # E: revealed type: Vector
    reveal_type(a * v)  # E: revealed type: Vector
    reveal_type(xs + ys)  # E: revealed type: list[int]
    a + s  # E: `+` is not supported between `int` and `str`
    v + a  # E: `+` is not supported between `Vector` and `int`


def union_operand(x: int | str, n: int) -> None:
    # Each member of a union operand must support the operation.
    x + n  # E: `+` is not supported between `str` and `int`


def division_by_zero(n: int) -> None:
    n / 0  # E: Cannot divide by zero
