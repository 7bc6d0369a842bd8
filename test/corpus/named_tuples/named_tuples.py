# Named tuples are tuples whose elements also have names.
from typing import NamedTuple, reveal_type


class Point(NamedTuple):
    x: int
    y: str = ""


def use(p: Point, n: int) -> None:
    reveal_type(p.x)  # E: revealed type: int
    reveal_type(p[1])  # E: revealed type: str
    a, b = p
    reveal_type(a)  # E: revealed type: int
    Point(n)
    Point(n, n)  # E: Argument `int` is not assignable to parameter `y` with type `str`
    Point()  # E: Missing argument `x`
    p.x = n  # E: Cannot set field `x`
    p[2]  # E: Index 2 out of range for tuple with 2 elements


class Bad(NamedTuple):
    a: int = 0
    b: str  # E: NamedTuple field 'b' without a default may not follow NamedTuple field with a default
