# The index is the argument of `__getitem__`: a display or a lambda written there is inferred
# against the parameter, as it would be in a call.
from typing import Callable, reveal_type


class ByFloats:
    def __getitem__(self, key: list[float]) -> int: ...


class ByCallback:
    def __getitem__(self, key: Callable[[int], int]) -> str: ...


class ByTuple:
    def __getitem__(self, key: tuple[float, ...]) -> bytes: ...


def instances(a: ByFloats, b: ByCallback, c: ByTuple, d: dict[tuple[float, ...], int]) -> None:
    reveal_type(a[[1, 2]])  # E: revealed type: int
    reveal_type(b[lambda x: x + 1])  # E: revealed type: str
    reveal_type(c[1, 2])  # E: revealed type: bytes
    reveal_type(d[[1][0],])  # E: revealed type: int
    a[["x"]]  # E: Cannot index into `ByFloats`
    b[lambda x: x.missing]  # E: Object of class `int` has no attribute `missing`
