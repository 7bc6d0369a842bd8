# An implicit alias stands for its type in annotations; a union keeps the alias's name.
from typing import reveal_type

A = list[int]
B = int | None


def f(a: A, b: B) -> None:
    reveal_type(a)  # E: revealed type: list[int]
    reveal_type(b)  # E: revealed type: B
