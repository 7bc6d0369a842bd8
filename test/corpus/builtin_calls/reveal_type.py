# `reveal_type` reports the type of its one argument and returns it unchanged.
from typing import reveal_type


class Box:
    pass


def shown(n: int, b: Box, xs: list[str], none: None) -> None:
    reveal_type(n)  # E: revealed type: int
    reveal_type(b)  # E: revealed type: Box
    reveal_type(Box)  # E: revealed type: type[Box]
    reveal_type(xs)  # E: revealed type: list[str]
    reveal_type(none)  # E: revealed type: None
    # The call's value is its argument.
    m: int = reveal_type(n)  # E: revealed type: int


def wrong_arity(n: int) -> None:
    reveal_type()  # E: reveal_type needs 1 positional argument, got 0
    reveal_type(n, n)  # E: reveal_type needs 1 positional argument, got 2
