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


# A constructor or `__call__` inherited from a stub is no place of the class called: the call
# leads to the class, or to the variable that holds the object. References asked at the call
# are the class's, its calls included.
import functools


class ImproperlyConfigured(Exception):
#     ^ refs: main.py:91:7, main.py:103:11, main.py:112:1
    """Bad settings."""


class Counts(dict[str, int]):
    pass


def fail() -> None:
    Counts()
#    ^ def: main.py:96:7
    raise ImproperlyConfigured("no")
#          ^ def: main.py:91:7
#          ^ refs: main.py:91:7, main.py:103:11, main.py:112:1
#          ^ hover: Bad settings.


later = functools.partial(build, 1)
later()
#^ def: main.py:109:1
ImproperlyConfigured()
