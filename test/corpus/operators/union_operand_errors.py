# A binary operation on unions is tried member pair by member pair; the pairs that fail are one
# mistake of the expression, reported once with each failing pair as a detail line. A single
# failing pair keeps its own message.
from typing import reveal_type


def pairs(a: int | str | bytes, b: int | str | None, n: int, o: int | None) -> None:
    # E: `+` is not supported between `bytes | int | str` and `int | str | None`\n  `+` is not
    #  supported between `bytes` and `int`\n  `+` is not supported between `bytes` and `str`
    a + b
    # E: `+` is not supported between `int` and `bytes | int | str`\n  `+` is not supported
    #  between `int` and `bytes`\n  `+` is not supported between `int` and `str`
    reveal_type(n + a)  # E: revealed type: int
    reveal_type(o + 1)  # E: `+` is not supported between `None` and `Literal[1]`  # E: revealed type: int
    # E: `*` is not supported between `int | None` and `int | None`\n  `*` is not supported
    #  between `int` and `None`\n  `*` is not supported between `None` and `int`
    o * o
    reveal_type(n + n)  # E: revealed type: int


def comparisons_and_updates(a: int | str | bytes, b: int | str | None, s: str) -> None:
    # E: `<` is not supported between `bytes | int | str` and `int | str | None`\n  `<` is not
    #  supported between `bytes` and `int`
    a < b
    # E: `+=` is not supported between `str` and `int | str | None`
    s += b
    # E: `+=` is not supported between `bytes | int | str` and `int | str | None`\n  `+=` is
    #  not supported between `bytes` and `int | str | None`
    a += b


def alike(a: int | str, c: list[int] | None) -> None:
    # The pairs fail with one same message: it is shown as it is.
    a in c  # E: Type `None` is not iterable
