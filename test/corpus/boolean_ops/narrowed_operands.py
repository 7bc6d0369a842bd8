# An operand that does not end the evaluation is left out; one that ends it is narrowed by
# the truthiness that ended it.
from typing import reveal_type


def defaults(x: int | None, xs: list[int] | None, flag: bool, s: str) -> None:
    reveal_type(x or 0)  # E: revealed type: int
    reveal_type(xs or [])  # E: revealed type: list[int]
    reveal_type(flag and "a")  # E: revealed type: Literal['a', False]
    reveal_type(s and 1)  # E: revealed type: Literal['', 1]
    reveal_type(None and 1)  # E: revealed type: None
