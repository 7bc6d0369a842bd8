# What `value` and `_value_` read: the value written for the member, joined over the members
# for a value of the enum type; a mixed-in data type decides when the written value is not of
# it; a `_value_` the class declares itself, or a custom `__new__`, decides for every member.
from enum import Enum, IntEnum, auto
from typing import reveal_type


class Size(Enum):
    SMALL = "s"
    LARGE = "l"


class Code(int, Enum):
    ONE = 1
    OTHER = "x"


class Kind(Enum):
    A = auto()


class Declared(Enum):
    _value_: str
    X = "x"


class Built(Enum):
    _value_: int

    def __new__(cls, text: str) -> "Built":
        obj = object.__new__(cls)
        obj._value_ = len(text)
        return obj

    FIRST = "first"


def use(s: Size) -> None:
    reveal_type(Size.SMALL.value)  # E: revealed type: Literal['s']
    reveal_type(Size.SMALL._value_)  # E: revealed type: Literal['s']
    reveal_type(s.value)  # E: revealed type: Literal['l', 's']
    reveal_type(Code.ONE.value)  # E: revealed type: Literal[1]
    reveal_type(Code.OTHER.value)  # E: revealed type: int
    reveal_type(Kind.A.value)  # E: revealed type: int
    reveal_type(Declared.X.value)  # E: revealed type: str
    reveal_type(Built.FIRST.value)  # E: revealed type: int
    Size.SMALL.value = "m"  # E: Cannot set field `value`


def plain(e: Enum, i: IntEnum) -> None:
    # Without members to join, the declarations of `Enum` and `IntEnum` answer.
    reveal_type(e.value)  # E: revealed type: Unknown
    reveal_type(i.value)  # E: revealed type: int
