# A truthiness test removes the members that are always false in the positive branch and
# narrows `int`, `str`, `bytes` and `bool` to their falsy literals in the negative one.
from typing import reveal_type


class Item:
    pass


def optional_object(x: Item | None) -> None:
    if x:
        reveal_type(x)  # E: revealed type: Item
    else:
        reveal_type(x)  # E: revealed type: Item | None


def optional_int(n: int | None) -> None:
    if n:
        reveal_type(n)  # E: revealed type: int
    else:
        reveal_type(n)  # E: revealed type: Literal[0] | None


def text(s: str) -> None:
    if not s:
        reveal_type(s)  # E: revealed type: Literal['']


def flag(b: bool) -> None:
    if b:
        reveal_type(b)  # E: revealed type: Literal[True]
    else:
        reveal_type(b)  # E: revealed type: Literal[False]
