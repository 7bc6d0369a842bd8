# Classes that cannot be called by name, and conversions to the type a value already has.
from abc import ABC, abstractmethod
from typing import Any, Protocol


class Shape(ABC):
    @abstractmethod
    def area(self) -> float: ...


class Marker(ABC): ...


class Greeter(Protocol):
    def greet(self) -> str: ...


def make(shape_cls: type[Shape], greeter_cls: type[Greeter], n: int, s: str, a: Any) -> None:
    Shape()  # E: Cannot instantiate `Shape` because the following members are abstract: area
    Marker()  # E: Cannot instantiate `Marker` because it directly extends `ABC` or uses `ABCMeta`
    Greeter()  # E: Cannot instantiate `Greeter` because it is a protocol
    shape_cls()
    greeter_cls()
    Any()  # E: `Any` cannot be instantiated
    int(n)  # E: Unnecessary `int()` call; argument is already of type `int`
    str(s)  # E: Unnecessary `str()` call; argument is already of type `str`
    int(a)
    float(n)
    int(s)
