# --- base.py
from abc import ABC, abstractmethod


class Shape(ABC):
    @abstractmethod
    def area(self) -> float:
        """The area."""
        ...

    @abstractmethod
    async def load(self) -> str: ...
# --- main.py
from abc import abstractmethod
from typing import Protocol
from base import Shape


class Square(Shape):
#     ^ abstract: area: (self: Self@Shape) -> float (doc), load: (self: Self@Shape) -> str (async)
    pass


class Half(Shape):
#     ^ abstract: load: (self: Self@Shape) -> str (async)
    def area(self) -> float:
        return 1.0

    @abstractmethod
    def own(self) -> int: ...


class Done(Shape):
#     ^ abstract: empty
    def area(self) -> float:
        return 1.0

    async def load(self) -> str:
        return ""


class Proto(Shape, Protocol):
#     ^ abstract: none
    pass
