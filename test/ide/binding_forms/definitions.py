# Function and class names, a function defined in two branches, parameters passed by keyword,
# and a property whose setter decorator reads the class body's name.
import sys


def scale(value: float, factor: float = 2.0) -> float:
#                       ^ refs: main.py:6:25, main.py:9:20, main.py:24:21
#                       ^ rename: times => main.py:6:25, main.py:9:20, main.py:24:21
    return value * factor


if sys.platform == "win32":
    def sep() -> str:
        return "\\"
else:
    def sep() -> str:
        return "/"


class Shape:
    pass


result = scale(1.0, factor=3.0) + len(sep())
#                                     ^ def: main.py:16:9
#                                     ^ rename: separator => main.py:13:9, main.py:16:9, main.py:24:39
#         ^ rename: resize => main.py:6:5, main.py:24:10
shape = Shape()
#       ^ refs: main.py:20:7, main.py:28:9
#       ^ rename: Figure => main.py:20:7, main.py:28:9
#       ^ hover: (class) Shape


class Temperature:
    def __init__(self) -> None:
        self._celsius = 0.0

    @property
    def celsius(self) -> float:
        return self._celsius

    @celsius.setter
    def celsius(self, value: float) -> None:
        self._celsius = value


t = Temperature()
t.celsius = 3.0
#  ^ rename: degrees => main.py:39:9, main.py:42:6, main.py:43:9, main.py:48:3
