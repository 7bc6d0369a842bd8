# Calling a class checks the arguments against `__init__` (or `__new__`) and gives an
# instance of the class.
from typing import Self, reveal_type


class Point:
    def __init__(self, x: int, y: int = 0) -> None:
        self.x = x
        self.y = y


class Registry:
    def __new__(cls, name: str) -> Self:
        return super().__new__(cls)


class Empty:
    pass


def build(n: int, s: str) -> None:
    reveal_type(Point(n))  # E: revealed type: Point
    Point(n, s)  # E: Argument `str` is not assignable to parameter `y` with type `int`
    Point()  # E: Missing argument `x`
    reveal_type(Registry(s))  # E: revealed type: Registry
    Registry(n)  # E: Argument `int` is not assignable to parameter `name` with type `str`
    Empty()
    Empty(n)  # E: Expected 0 positional arguments, got 1
