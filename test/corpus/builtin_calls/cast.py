# `typing.cast` returns its target type without checking the value.
from typing import cast, reveal_type


class Node:
    pass


def casts(o: object, n: int) -> None:
    reveal_type(cast(Node, o))  # E: revealed type: Node
    reveal_type(cast(list[int], o))  # E: revealed type: list[int]
    cast(int, n)  # E: Redundant cast: `int` is the same type as `int`
    reveal_type(cast("Node", o))  # E: revealed type: Node
    reveal_type(cast(int | None, o))  # E: revealed type: int | None


def misuse(o: object) -> None:
    cast(Node)  # E: `typing.cast` missing required argument `val`
    cast(Node, o, o)  # E: `typing.cast` expected 2 arguments, got 3
    cast(1, o)  # E: First argument to `typing.cast` must be a type
