# A property read gives its getter's return type; a write needs a setter.
from typing import reveal_type


class Temperature:
    @property
    def celsius(self) -> float:
        return 0.0

    @celsius.setter
    def celsius(self, value: float) -> None: ...

    @property
    def kelvin(self) -> float:
        return 273.15


def use(t: Temperature) -> None:
    reveal_type(t.celsius)  # E: revealed type: float
    reveal_type(t.kelvin)  # E: revealed type: float
    t.celsius = 3.0
    t.kelvin = 1.0  # E: Attribute `kelvin` of class `Temperature` is a read-only property and cannot be set
