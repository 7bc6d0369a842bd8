# A `_value_` annotation fixes the type of every member's value (unless `__new__` or
# `__init__` builds it from what is assigned); tuples and `auto()` are not checked.
from enum import Enum, IntEnum, auto


class Color(Enum):
    _value_: int
    RED = 1
    GREEN = "green"  # E: Enum member `GREEN` has type `Literal['green']`, must match the `_value_` attribute annotation of `int`
    BLUE = auto()
    PAIR = (1, 2)  # !E: must match


class Level(IntEnum):
    LOW = 1
    HIGH = "high"  # E: Enum member `HIGH` has type `Literal['high']`, must match the `_value_` attribute annotation of `int`


class Built(Enum):
    _value_: int
    ONE = "one"  # !E: must match

    def __new__(cls, text: str) -> "Built":
        obj = object.__new__(cls)
        obj._value_ = len(text)
        return obj


class Loose(Enum):
    A = 1
    B = "b"  # !E: must match


class Planet(Enum):
    _value_: str
    NAMED = 1  # !E: must match
    MERCURY = ("mercury", 3.301e23)

    def __init__(self, code: str | int, mass: float = 0.0) -> None:
        self._value_ = str(code)
        self.mass = mass


class Misassigned(Enum):
    _value_: str
    ONE = (1, 2.0)

    def __init__(self, value: int, mass: float) -> None:
        self._value_ = value  # E: `int` is not assignable to attribute `_value_` with type `str`
