# --- models.py
import enum
from dataclasses import dataclass
from typing import TypedDict


class Color(enum.Enum):
    RED = 1
    GREEN = 2


@dataclass
class Point:
    x: int
    y: int = 0


class Movie(TypedDict):
    name: str
    year: int
# --- main.py
from models import Color, Point, Movie

Color.RED
#      ^ def: models.py:7:5
p = Point(x=1)
#         ^ def: models.py:13:5
#    ^ def: models.py:12:7
p.y
# ^ def: models.py:14:5
m: Movie = {"name": "x", "year": 1}
m["year"]
#   ^ def: models.py:19:5


class A:
    def run(self) -> None:
        pass


class B(A):
    def run(self) -> None:
        super().run()
#                ^ def: main.py:16:9


class Vec:
    def __add__(self, other: "Vec") -> "Vec":
        return self


v = Vec()
w = v + v
#     ^ def: main.py:27:9
