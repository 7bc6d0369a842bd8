# A class with unimplemented abstract methods cannot be instantiated; a subclass that
# implements them all can.
from abc import ABC, abstractmethod


class Shape(ABC):
    @abstractmethod
    def area(self) -> float: ...

    @abstractmethod
    def name(self) -> str: ...


class Partial(Shape):
    def area(self) -> float:
        return 1.0


class Square(Shape):
    def area(self) -> float:
        return 1.0

    def name(self) -> str:
        return "square"


def make() -> None:
    Shape()  # E: Cannot instantiate `Shape`
    Partial()  # E: Cannot instantiate `Partial` because the following members are abstract
    Square()


def use(s: Shape) -> float:
    # Calling an abstract method through an instance is fine: the instance is concrete.
    return s.area()
