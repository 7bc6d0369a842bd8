# --- shapes/__init__.py
# --- shapes/geometry.py
class Point:
    pass


def make_point() -> Point:
    return Point()


def make_pair() -> tuple[Point, Point]:
    return Point(), Point()
# --- main.py
import enum
from shapes.geometry import make_point, make_pair


class Color(enum.Enum):
    RED = 1


xs = [1, 2]
# ^ hint: : list[int]
# ^ edit: : list[int]
x = 1
#^ hint: none
p = make_point()
#^ hint: : Point
#^ edit: : Point + from shapes.geometry import Point|
c = Color.RED
#^ hint: none
q = Color
#^ hint: : type[Color]
pair = make_pair()
#   ^ hint: : tuple[Point, Point]
#   ^ edit: : tuple[Point, Point] + from shapes.geometry import Point|
s = "text"
a, b = 1, s
#^ hint: none
#   ^ hint: : Literal['text']
#   ^ edit: none
y: int = len(xs)
#^ hint: none


def f():
#      ^ hint:  -> Literal[1]
#      ^ edit:  -> Literal[1] + from typing import Literal|
    return 1


async def g():
#            ^ hint:  -> Literal[1]
    return 1


def h() -> int:
#      ^ hint: none
    return 1


class Box:
    def __init__(self, items: list[int], size: int) -> None:
        self.items = [i for i in items]
#                 ^ hint: : list[int]
        self.size = size
#                ^ hint: none


def area(width: int, height: int) -> int:
    return width * height


area(1, 2)
#    ^ hint: width=
#       ^ hint: height=
width = 3
area(width, 2)
#    ^ hint: none


def spread(*args: int) -> None:
    pass


spread(1, 2, 3)
#      ^ hint: *args=
#         ^ hint: none
# A construction names the constructor's parameters.
Box([1], 2)
#   ^ hint: items=
#        ^ hint: size=
