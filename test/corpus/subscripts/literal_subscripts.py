# Indexing and slicing tuples and string or bytes literals with literal indices is exact.
from typing import reveal_type


def tuples(t: tuple[int, str, float]) -> None:
    reveal_type(t[-1])  # E: revealed type: float
    reveal_type(t[1:])  # E: revealed type: tuple[str, float]
    reveal_type(t[::-1])  # E: revealed type: tuple[float, str, int]
    t[3]  # E: Index 3 out of range for tuple with 3 elements


reveal_type("abc"[-1])  # E: revealed type: Literal['c']
reveal_type("abcdef"[1:5:2])  # E: revealed type: Literal['bd']
reveal_type(b"AB"[-1])  # E: revealed type: Literal[66]
"abc"[5]  # E: Index `5` out of range for string with 3 elements


def lists(xs: list[int]) -> None:
    reveal_type(xs[0])  # E: revealed type: int
    xs[::0]  # E: Slice step cannot be zero
