# Every argument is checked against the parameter it is matched to.
from typing import reveal_type


def scale(value: int, factor: float = 1.0) -> str:
    return str(value * factor)


def caller(n: int, s: str, maybe: int | None) -> None:
    reveal_type(scale(n))  # E: revealed type: str
    scale(s)  # E: Argument `str` is not assignable to parameter `value` with type `int`
    scale(maybe)  # E: Argument `int | None` is not assignable to parameter `value` with type `int`
    scale(n, factor=s)  # E: Argument `str` is not assignable to parameter `factor` with type `float`
    scale(value=n)
    scale(factor=2, value=n)
    # `int` is accepted where `float` is expected.
    scale(n, n)


def takes_list(xs: list[object]) -> None: ...


def invariance(ints: list[int]) -> None:
    takes_list(ints)  # E: Argument `list[int]` is not assignable to parameter `xs` with type `list[object]`


def bad_default(count: int = "zero") -> None:  # E: is not assignable to parameter `count` with type `int`
    pass
