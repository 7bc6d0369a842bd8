# A value assigned to an annotated name must fit the annotation; the name then holds
# the declared type.
from typing import reveal_type


def plain(a: int, s: str) -> None:
    x: int = a
    reveal_type(x)  # E: revealed type: int
    y: int = s  # E: `str` is not assignable to variable `y` with type `int`
    z: object = s
    reveal_type(z)  # E: revealed type: object


def optional(a: int | None, b: int) -> None:
    x: int = a  # E: `int | None` is not assignable to variable `x` with type `int`
    y: int | None = b
    reveal_type(y)  # E: revealed type: int | None


def containers(xs: list[int], m: dict[str, int]) -> None:
    a: list[int] = xs
    b: list[str] = xs  # E: `list[int]` is not assignable to variable `b` with type `list[str]`
    # Mutable containers are invariant in their element type.
    c: list[object] = xs  # E: `list[int]` is not assignable to variable `c` with type `list[object]`
    d: dict[str, int] = m
    reveal_type(d)  # E: revealed type: dict[str, int]


count: int = "three"  # E: is not assignable to variable `count` with type `int`
