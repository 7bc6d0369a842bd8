# A base written `type(v)` is the class of the value `v`: for a literal that is its general
# class, so `x = 1; class A(type(x))` subclasses `int`, and the members come from it.
from enum import Enum
from typing import LiteralString, reveal_type


class Color(Enum):
    RED = 1


x = 1
s = "a"
flag = True
member = Color.RED


class FromInt(type(x)): ...


class FromStr(type(s)): ...


class FromBool(type(flag)): ...  # E: Cannot extend final class `bool`


class FromEnumMember(type(member)): ...  # E: Cannot extend final class `Color`


def local(ls: LiteralString) -> None:
    class FromLiteralString(type(ls)): ...

    reveal_type(FromLiteralString().upper())  # E: revealed type: str


reveal_type(FromInt().bit_length())  # E: revealed type: int
reveal_type(FromStr().upper())  # E: revealed type: str
as_int: int = FromInt()
