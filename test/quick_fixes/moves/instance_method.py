#@ action: Make `area` top-level
import functools
import math


def unit() -> float:
    return 1.0


@functools.total_ordering
class Circle:
    """A circle."""

    def __init__(self, r: float) -> None:
        self.r = r

    def «area»(self, scale: float = 1.0) -> float:
        return math.pi * self.r * self.r * scale

    def double(self) -> float:
        return self.area(2.0)


total = Circle(1.0).area() + Circle.area(Circle(2.0))
# === after
import functools
import math


def unit() -> float:
    return 1.0


def area(self, scale: float = 1.0) -> float:
    return math.pi * self.r * self.r * scale
@functools.total_ordering
class Circle:
    """A circle."""

    def __init__(self, r: float) -> None:
        self.r = r

    area = area

    def double(self) -> float:
        return self.area(2.0)


total = Circle(1.0).area() + Circle.area(Circle(2.0))
