# A method that overrides or is overridden is renamed with its whole family: the method of the
# furthest ancestor it overrides, every override of it and all their uses, wherever the rename
# is asked. Refused where the family cannot be renamed whole (a method of a stub or of an
# installed package in it), where it would join or split families (a method that overrides
# two unrelated ones, a class that inherits the method from two), and where an access may
# read the method of an unrelated class too (an object of a union). A method of an unrelated
# class of the same name is never renamed.
# --- base.py
import threading


class Base:
    def run(self) -> int:
#       ^ rename: go => base.py:5:9, impl.py:5:9, impl.py:7:24, impl.py:11:9, impl.py:16:14, impl.py:16:24
        return 1


class Other:
    def run(self) -> int:
        return 2


class Worker(threading.Thread):
    def run(self) -> None:
#       ^ rename: go => refused: it overrides the `run` of threading.pyi
        pass

    def __str__(self) -> str:
#       ^ rename: text => refused: it overrides the `__str__` of builtins.pyi
        return ""
# --- impl.py
from base import Base, Other


class Sub(Base):
    def run(self) -> int:
#       ^ rename: go => base.py:5:9, impl.py:5:9, impl.py:7:24, impl.py:11:9, impl.py:16:14, impl.py:16:24
        return super().run() + 1


class SubSub(Sub):
    def run(self) -> int:
        return 3


def use(b: Base, s: Sub, o: Other) -> int:
    return b.run() + s.run() + o.run()
#                       ^ rename: go => base.py:5:9, impl.py:5:9, impl.py:7:24, impl.py:11:9, impl.py:16:14, impl.py:16:24
# --- joined.py
class Left:
    def step(self) -> int:
#       ^ rename: walk => refused: `step` at joined.py:13 also overrides the `step` of a class outside its family
        return 1


class Right:
    def step(self) -> int:
        return 2


class Both(Left, Right):
    def step(self) -> int:
#       ^ rename: walk => refused: it overrides the `step` of classes unrelated to each other
        return 3


class Reader:
    def load(self) -> int:
#       ^ rename: fetch => refused: a class of joined.py inherits `load` both from `Reader` and from another class
        return 1


class Loader:
    def load(self) -> int:
        return 2


class Mixed(Reader, Loader):
    pass


class Shape:
    def area(self) -> int:
#       ^ rename: size => refused: `area` at joined.py:45 also reads the `area` of another class
        return 1


class Field:
    def area(self) -> int:
        return 2


def measure(x: Shape | Field) -> int:
    return x.area()
# --- attrs.py
# An attribute set through `self` belongs to the family of the attribute it overrides, and the
# `__slots__` of its class spell it (a local of the same name in a method does not).
import threading


class Lookup:
    def __init__(self, rhs: object) -> None:
        self.rhs = rhs


class KeyLookup(Lookup):
    def prepare(self) -> None:
        self.rhs = [1]
#            ^ rename: value => attrs.py:8:14, attrs.py:13:14, attrs.py:19:21


class Keys(KeyLookup):
    def get(self) -> object:
        return self.rhs


class Slotted:
    __slots__ = ("_ansi", "x")

    def __init__(self) -> None:
        self._ansi = 1
#             ^ rename: _code => attrs.py:23:19, attrs.py:26:14

    def code(self, width: int) -> int:
        _ansi = width + 1
#       ^ rename: ansi => attrs.py:30:9, attrs.py:32:16
        return _ansi


class Named(threading.Thread):
    def setup(self) -> None:
        self.name = "x"
#            ^ rename: label => refused: it overrides the `name` of threading.pyi
