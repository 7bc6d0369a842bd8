# --- pkg/__init__.py
from .shapes import *
from .colors import Color as Color
__all__ = ["Circle", "Color", "area"]
# --- pkg/shapes.py
from dataclasses import dataclass

__all__ = ["Circle", "area"]


@dataclass
class Circle:
    radius: float
    label: str = ""

    @property
    def diameter(self) -> float:
        return self.radius * 2


def area(c: Circle) -> float:
    return 3.14 * c.radius * c.radius


def _hidden() -> None: ...
# --- pkg/colors.py
import enum


class Color(enum.Enum):
    RED = 1
    BLUE = 2
# --- pkg/typed.pyi
def only_stub(x: int) -> str: ...
# --- pkg/typed.py
def only_stub(x):
    return str(x)
# --- main.py
from typing import TypedDict
from pkg import Circle, Color, area
from pkg.typed import only_stub


class Positive:
    def __get__(self, obj: object, owner: type) -> int:
        return 1

    def __set__(self, obj: object, value: int) -> None:
        pass


class Account:
    balance = Positive()


class Options(TypedDict):
    verbose: bool


c = Circle(radius=1.0)
#          ^ refs: pkg/shapes.py:8:5, pkg/shapes.py:13:21, pkg/shapes.py:17:21, pkg/shapes.py:17:32, main.py:22:12
#          ^ hover: radius: float
c.diameter
# ^ hover: (attribute) diameter: float
# ^ refs: pkg/shapes.py:12:9, main.py:25:3
# ^ type: float
area(c)
#^ refs: pkg/__init__.py:3:32, pkg/shapes.py:3:23, pkg/shapes.py:16:5, main.py:2:32, main.py:29:1
Color.RED
#      ^ hover: (attribute) RED: Literal[pkg.colors.Color.RED]
#      ^ refs: pkg/colors.py:5:5, main.py:31:7
#      ^ type: Literal[Color.RED]
Color.
#     ^ complete: RED, BLUE
a = Account()
a.balance
# ^ type: int
# ^ def: main.py:15:5
# ^ hover: (attribute) balance: int
o: Options = {"verbose": True}
o["verbose"]
#   ^ def: main.py:19:5
#   ^ type: Literal['verbose']
only_stub(1)
#^ def: pkg/typed.py:1:5
#^ decl: pkg/typed.pyi:1:5
#^ hover: def only_stub(x: int) -> str
#^ refs: pkg/typed.pyi:1:5, main.py:3:23, main.py:46:1
c == c
# ^ def: none
# An operator stands for the dunder overload the checker chose.
c.label + "x"
#        ^ type: (self: str, value: str, /) -> str
