import enum
from typing import Literal, overload

try:
    from functools import cached_property
except ImportError:
    cached_property = property

if enum.Enum.__name__ == "Enum":
    MODE: Literal["fast"] = "fast"
else:
    MODE: Literal["safe"] = "safe"


class Model:
    name = "model"

    def __init__(self, size: int) -> None:
        self._size = size

    @property
    def size(self) -> int:
        return self._size

    @size.setter
    def size(self, value: int) -> None:
        self._size = value

    @cached_property
    def area(self) -> int:
        return self._size * self._size

    @overload
    def scale(self, by: int) -> int: ...
    @overload
    def scale(self, by: float) -> float: ...
    def scale(self, by):
        return self._size * by


class Token:
    lbp = 0


Token = Token()


def make_model(size: int) -> Model:
    return Model(size)


def notify(message: str) -> None:
    print(message)


notify = staticmethod(notify)
