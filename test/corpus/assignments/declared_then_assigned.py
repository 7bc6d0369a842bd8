# A name declared once and assigned later holds the type of the latest value, as long as
# the value fits the declaration.
from typing import reveal_type


def narrowed_by_assignment(a: int, s: str) -> None:
    v: int | str
    v = a
    reveal_type(v)  # E: revealed type: int
    v = s
    reveal_type(v)  # E: revealed type: str


def rejected(b: bytes) -> None:
    v: int | str
    v = b  # E: `bytes` is not assignable to variable `v` with type `int | str`


def wider_declaration(s: str) -> None:
    o: object
    o = s
    reveal_type(o)  # E: revealed type: str
