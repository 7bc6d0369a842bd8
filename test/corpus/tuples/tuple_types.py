# Tuples of fixed length keep a type per position; `tuple[T, ...]` has any length.
from typing import reveal_type


def indexing(t: tuple[int, str, bytes], u: tuple[int, ...], i: int) -> None:
    reveal_type(t[0])  # E: revealed type: int
    reveal_type(t[-1])  # E: revealed type: bytes
    reveal_type(t[0:2])  # E: revealed type: tuple[int, str]
    reveal_type(t[i])  # E: revealed type: bytes | int | str
    reveal_type(u[5])  # E: revealed type: int
    t[3]  # E: Index 3 out of range for tuple with 3 elements


def assignability(p: tuple[int, str], q: tuple[int, ...]) -> None:
    a: tuple[int, ...] = (1, 2, 3)
    b: tuple[int, str] = p
    c: tuple[int, int] = p  # E: `tuple[int, str]` is not assignable to variable `c` with type `tuple[int, int]`
    d: tuple[int, int] = q  # E: `tuple[int, ...]` is not assignable to variable `d` with type `tuple[int, int]`
    e: tuple[object, ...] = p


def concatenation(p: tuple[int, str], q: tuple[bytes]) -> None:
    reveal_type(p + q)  # E: revealed type: tuple[int, str, bytes]
