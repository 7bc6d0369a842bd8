# Indexing a tuple with an unbounded middle: positions inside the fixed prefix or suffix have
# their own type; a position past them is the middle's element or, when the middle is short,
# one of the fixed elements it can reach.
from typing import reveal_type


def prefix_only(t: tuple[int, *tuple[str, ...]]) -> None:
    reveal_type(t[0])  # E: revealed type: int
    reveal_type(t[1])  # E: revealed type: str
    reveal_type(t[5])  # E: revealed type: str
    reveal_type(t[-1])  # E: revealed type: int | str
    reveal_type(t[1:])  # E: revealed type: tuple[str, ...]


def both_ends(t: tuple[int, bytes, *tuple[str, ...], float]) -> None:
    reveal_type(t[1])  # E: revealed type: bytes
    reveal_type(t[2])  # E: revealed type: float | str
    reveal_type(t[-1])  # E: revealed type: float
    reveal_type(t[-2])  # E: revealed type: bytes | str
    reveal_type(t[-3])  # E: revealed type: bytes | int | str
    reveal_type(t[-4])  # E: revealed type: bytes | int | str


def suffix_only(t: tuple[*tuple[str, ...], int, bytes]) -> None:
    reveal_type(t[0])  # E: revealed type: int | str
    reveal_type(t[1])  # E: revealed type: bytes | int | str
    reveal_type(t[-2])  # E: revealed type: int
