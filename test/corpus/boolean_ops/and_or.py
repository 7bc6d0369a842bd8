# `and` and `or` evaluate to one of their operands, narrowed by the truthiness that picks it.
from typing import reveal_type


def f() -> int: ...


def operands(xs: list[int] | None) -> None:
    reveal_type(False and f())  # E: revealed type: Literal[False]
    reveal_type(None or 1)  # E: revealed type: Literal[1]
    reveal_type(1 if True else "a")  # E: revealed type: Literal[1]
