# `len` tests narrow unions of tuples of different lengths.
from typing import reveal_type


def by_length(t: tuple[int] | tuple[int, str]) -> None:
    if len(t) == 2:
        reveal_type(t)  # E: revealed type: tuple[int, str]
    else:
        reveal_type(t)  # E: revealed type: tuple[int]


def discriminated(t: tuple[int, int] | tuple[str, str, str]) -> None:
    if len(t) == 3:
        reveal_type(t[0])  # E: revealed type: str
