# Constructing a class checks the arguments against `__init__` and solves its type parameters.
from typing import reveal_type


class Point:
    def __init__(self, x: int, y: int) -> None: ...


class Box[T]:
    def __init__(self, item: T) -> None: ...


class Empty: ...


def build() -> None:
    reveal_type(Point(1, 2))  # E: revealed type: Point
    Point(1)  # E: Missing argument `y`
    Point(1, "a")  # E: Argument `Literal['a']` is not assignable to parameter `y` with type `int`
    reveal_type(Box(1))  # E: revealed type: Box[int]
    Empty(1)  # E: Expected 0 positional arguments, got 1
