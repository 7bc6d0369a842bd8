from typing import Callable, TypeVar

F = TypeVar("F", bound=Callable[[int], str])


class Caller:
    def __call__(self, x: int) -> str:
        return ""


class Plain:
    def __init__(self) -> None:
        pass


c = Caller()
c(1)
#^ def: main.py:7:9
Plain()
#^ def: main.py:12:9


def apply(f: F) -> F:
    f(1)
#     ^ sig: (int) -> str @0
    return f


def build(size: int, *, color: str = "") -> None:
    pass


make = build
make(size=1, color="red")
#    ^ def: main.py:29:11
#             ^ def: main.py:29:25


class Base:
    def __init__(self, width: int) -> None:
        self.width = width


class Derived(Base):
    pass


# A class called with a keyword: the constructor's parameter, found through the ancestors.
Derived(width=1)
#       ^ def: main.py:40:24
alias = Derived
alias(width=2)
#     ^ def: main.py:40:24


class Made:
    def __new__(cls, depth: int) -> "Made":
        return super().__new__(cls)


kind = Made
kind(depth=1)
#    ^ def: main.py:57:22


from dataclasses import dataclass


@dataclass
class Point:
    x: int


@dataclass
class Point3(Point):
    z: int = 0


# A synthesized constructor: the field, inherited ones included.
Point3(x=1, z=2)
#      ^ def: main.py:71:5
#           ^ def: main.py:76:5
