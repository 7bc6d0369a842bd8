# A display takes its element types from the declared type it is assigned to.
from typing import Iterable, Sequence, reveal_type

floats: list[float] = [1, 2]
reveal_type(floats)  # E: revealed type: list[float]

either: list[int] | set[str] = {"a"}
reveal_type(either)  # E: revealed type: set[str]

opt: list[int] | None = [i for i in range(3)]
reveal_type(opt)  # E: revealed type: list[int]

seq: Sequence[float] = (1, 2)
pairs: dict[str, float] = {"a": 1}
reveal_type(pairs)  # E: revealed type: dict[str, float]


def unhinted(xs: list[str]) -> None:
    reveal_type([1, "a"])  # E: revealed type: list[int | str]
    reveal_type({1, 2})  # E: revealed type: set[int]
    reveal_type((1, *xs, 2))  # E: revealed type: tuple[Literal[1], *tuple[str, ...], Literal[2]]
    [*1]  # E: Expected an iterable, got `Literal[1]`


def more(xs: list[float]) -> None:
    reveal_type(xs + [1])  # E: revealed type: list[float]
