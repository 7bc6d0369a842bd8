# Properties read as their getter's return type; a property without a setter is read-only.
from functools import cached_property
from typing import reveal_type


class Temperature:
    def __init__(self) -> None:
        self._celsius = 0.0

    @property
    def celsius(self) -> float:
        return self._celsius

    @celsius.setter
    def celsius(self, value: float) -> None:
        self._celsius = value

    @property
    def kelvin(self) -> float:
        return self._celsius + 273.15

    @cached_property
    def label(self) -> str:
        return "t"


def use(t: Temperature, s: str) -> None:
    reveal_type(t.celsius)  # E: revealed type: float
    t.celsius = 1.5
    t.celsius = s  # E: is not assignable to parameter `value` with type `float`
    t.kelvin = 2.0  # E: Attribute `kelvin` of class `Temperature` is a read-only property and cannot be set
    reveal_type(t.label)  # E: revealed type: str
