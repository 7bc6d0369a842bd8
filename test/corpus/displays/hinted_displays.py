# A display takes its element types from the declared type it is assigned to.
from typing import Iterable, Sequence, reveal_type

floats: list[float] = [1, 2]
reveal_type(floats)  # E: revealed type: list[float]

# Each member of a union is tried in turn; a name keeps the type it is declared with.
either: list[int] | set[str] = {"a"}  # !E: not assignable
reveal_type(either)  # E: revealed type: list[int] | set[str]

opt: list[int] | None = [i for i in range(3)]  # !E: not assignable
reveal_type(opt)  # E: revealed type: list[int] | None

seq: Sequence[float] = (1, 2)
pairs: dict[str, float] = {"a": 1}
reveal_type(pairs)  # E: revealed type: dict[str, float]


def unhinted(xs: list[str]) -> None:
    reveal_type([1, "a"])  # E: revealed type: list[int | str]
    reveal_type({1, 2})  # E: revealed type: set[int]
    reveal_type((1, *xs, 2))  # E: revealed type: tuple[Literal[1], *tuple[str, ...], Literal[2]]
    [*1]  # E: Expected an iterable, got `int`


def more(xs: list[float]) -> None:
    reveal_type(xs + [1])  # E: revealed type: list[float]
