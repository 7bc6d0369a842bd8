# `Literal` types accept exactly the listed values.
from typing import Literal, LiteralString, reveal_type

def move(d: Literal["left", "right"]) -> None: ...


def calls(s: str, d: Literal["left"]) -> None:
    move("left")
    move(d)
    move("up")  # E: Argument `Literal['up']` is not assignable to parameter `d`
    move(s)  # E: Argument `str` is not assignable to parameter `d`


def declared() -> None:
    a: Literal[1, 2] = 1
    b: Literal[1, 2] = 3  # E: `Literal[3]` is not assignable to variable `b` with type `Literal[1, 2]`
    c: Literal[True] = True
    d: Literal[b"x"] = b"x"


def literal_strings(s: str, lit: LiteralString) -> None:
    x: LiteralString = "fixed"
    y: LiteralString = lit + "suffix"
    z: LiteralString = s  # E: `str` is not assignable to variable `z` with type `LiteralString`

