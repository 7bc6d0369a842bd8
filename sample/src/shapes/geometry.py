from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Iterable, Protocol


class Shape(Protocol):
    def area(self) -> float: ...


@dataclass(frozen=True)
class Circle:
    radius: float

    def area(self) -> float:
        return math.pi * self.radius**2


@dataclass(frozen=True)
class Square:
    side: float

    def area(self) -> float:
        return self.side * self.side


def total_area(shapes: Iterable[Shape]) -> float:
    return sum(shape.area() for shape in shapes)


def describe(shape: Shape) -> str:
    # A deliberate mistake for the checker to find: `area` is a method, not a number.
    return "area " + shape.area


def grow(circle: Circle) -> Circle:
    # Another: the dataclass is frozen, so its fields cannot be assigned.
    circle.radius = circle.radius * 2
    return circle


# And a third: a string is not a shape.
print(total_area([Circle(1.0), Square(2.0), "triangle"]))
