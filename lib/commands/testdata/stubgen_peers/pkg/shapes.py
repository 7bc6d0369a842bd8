# Forms whose stubs checkers once rejected: a class local to a function, a method that only
# raises and its overrides, a namedtuple with computed fields, flags or'ed together, names
# outside `__all__` that other modules import, a renamed import they import too, a metaclass.
import datetime
import json as codec
from collections import namedtuple

__all__ = ["Shape", "make"]

Base = namedtuple("Base", "x y")
Point = namedtuple("Point", Base._fields + ("z",))
FLAGS = 1 | 4
UNLISTED = "unlisted"


def make():
    class Local:
        pass

    return Local()


def stamp():
    return datetime.datetime.now()


class Shape:
    def area(self):
        raise NotImplementedError

    def origin(self):
        return Point(0, 0, 0)


class Square(Shape):
    def area(self):
        return 4


class Registry(type):
    def create(cls):
        return cls
