import functools
from dataclasses import dataclass
from typing import Callable, Optional


@dataclass
class Point:
    x: int
    y: int = 0

    def norm(self) -> float:
        return (self.x**2 + self.y**2) ** 0.5


class Shape:
    name: str = "shape"
    callback: Optional[Callable[[int], int]] = None

    def __init__(self, size: int) -> None:
        self.size = size

    @property
    def area(self) -> int:
        return self.size * self.size

    @area.setter
    def area(self, value: int) -> None:
        self.size = value

    def describe(self) -> str:
        return f"{self.name}:{self.area}"


class Square(Shape):
    def describe(self) -> str:
        return "square " + super().describe()


def make(size: int, kind: type[Shape] = Shape) -> Shape:
    return kind(size)


def counter() -> Callable[[], int]:
    count = 0

    def step() -> int:
        nonlocal count
        count += 1
        return count

    return step


@functools.lru_cache(maxsize=None)
def cached(n: int) -> int:
    return n * 2
