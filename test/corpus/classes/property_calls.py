# `property(fget, fset)` in a class body makes a property member.
from typing import reveal_type


class Temperature:
    def __init__(self) -> None:
        self._c = 0.0

    def _get(self) -> float:
        return self._c

    def _set(self, value: float) -> None:
        self._c = value

    celsius = property(_get, _set)
    frozen = property(_get)


def use(t: Temperature) -> None:
    reveal_type(t.celsius)  # E: revealed type: float
    reveal_type(t.frozen)  # E: revealed type: float
    t.celsius = 2.0
    t.celsius = "hot"  # E: Argument `Literal['hot']` is not assignable to parameter `value` with type `float` in function `Temperature._set`
    t.frozen = 1.0  # E: Attribute `frozen` of class `Temperature` is a read-only property and cannot be set
