# A rename at a keyword argument renames what the keyword names, exactly as a rename there:
# a parameter with its uses and every keyword of it, a field of a synthesized constructor with
# its keywords. A keyword that no parameter takes by name (it goes to `**kwargs`) is refused,
# never taken for the callee; so is a TypedDict's key, which is also written as a string.
# --- lib.py
from dataclasses import dataclass
from typing import TypedDict


class Widget:
    def __init__(self, name: str = "", **kwargs: object) -> None:
        self.opts = kwargs


def make(name: str, size: int = 0, **extra: int) -> str:
    return name * size


@dataclass
class Point:
    x: int
#   ^ rename: across => lib.py:16:5, main.py:12:12
    y: int = 0


@dataclass
class Point3(Point):
    z: int = 0


class Movie(TypedDict):
    title: str


class Box:
    def put(self, item: str, count: int = 1) -> None:
        pass

    def fill(self) -> None:
        self.put("a", count=2)


class Factory:
    argtypes: list[int] | None = None

    def __init__(self, name: str, *, argtypes: list[int] | None = None) -> None:
        if argtypes is not None:
            self.argtypes = argtypes


class Predicate(Factory):
    argtypes = [1]
# --- main.py
from lib import Widget, make, Point, Point3, Box, Movie, Predicate

w = Widget(colour="red", name="w")
#          ^ rename: hue => refused: no parameter of `Widget` takes it by name (it goes to `**kwargs`)
#                        ^ rename: label => lib.py:6:24, main.py:3:26
make("a", size=3, depth=2)
#                 ^ rename: height => refused: it goes to `**kwargs`
#         ^ rename: width => lib.py:10:21, lib.py:11:19, main.py:6:11
p = Point(1, y=2)
#            ^ rename: vertical => lib.py:18:5, main.py:9:14, main.py:11:9, main.py:12:17
print(p.y)
q = Point3(x=1, y=2, z=3)
m = Movie(title="x")
#         ^ rename: name => refused: it is a key of a TypedDict
print(m["title"])
Box().put("x", count=2)
#              ^ rename: n => lib.py:31:30, lib.py:35:23, main.py:16:16
# A class attribute of the keyword's name does not take it: the inherited `__init__` does.
Predicate("p", argtypes=[2])
#              ^ def: lib.py:41:38
#              ^ rename: kinds => lib.py:41:38, lib.py:42:12, lib.py:43:29, main.py:19:16
