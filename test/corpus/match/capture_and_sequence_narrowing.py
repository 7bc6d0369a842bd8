# What a pattern captures, and how it narrows the value being matched: an `as` name and the
# subject are narrowed together, sequence elements are read by position (from the end after a
# star), and a tuple subject narrows each of its names through its own element.
from typing import reveal_type


def capture(x: int | str | list[int]) -> None:
    match x:
        case int() as n:
            reveal_type(n)  # E: revealed type: int
            reveal_type(x)  # E: revealed type: int
        case [first, *middle, last]:
            reveal_type(first)  # E: revealed type: int
            reveal_type(middle)  # E: revealed type: list[int]
            reveal_type(last)  # E: revealed type: int
            reveal_type(x)  # E: revealed type: list[int]
        case []:
            reveal_type(x)  # E: revealed type: list[int]
        case other:
            reveal_type(other)  # E: revealed type: list[int] | str


def elements(p: int | str, q: int | str) -> None:
    match p, q:
        case (1, "x"):
            reveal_type(p)  # E: revealed type: Literal[1]
            reveal_type(q)  # E: revealed type: Literal['x']
        case (str(), _):
            reveal_type(p)  # E: revealed type: str
            reveal_type(q)  # E: revealed type: int | str


def star_only(xs: tuple[int, str, bytes]) -> None:
    match xs:
        case [*rest]:
            reveal_type(rest)  # E: revealed type: list[bytes | int | str]
