"""Shapes."""
import os.path
from typing import Optional


class Shape:
    """A shape."""

    sides: int = 0

    def __init__(self, name: str) -> None:
        self.name = name

    def area(self) -> float:
        return 0.0


class Square(Shape):
    def area(self) -> float:
        return float(self.sides * self.sides)

    def describe(self, prefix: Optional[str] = None) -> str:
        label = prefix or self.name
        return f"{label}: {self.area()}"


def make(name: str = "sq") -> Shape:
    x = lambda s: s
    return x(Square(name))


DEFAULT = make()
SEP = os.path.sep
