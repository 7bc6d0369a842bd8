from collections import namedtuple
from typing import NamedTuple

P1 = namedtuple("P1", "x, y")
P2 = namedtuple("P2", "x y")
P3 = namedtuple("P3", ["x", "y"])
D1 = namedtuple("D1", "x y z", defaults=(1, 2))
D2 = namedtuple("D2", "x y z", defaults=(1, 2, 3, 4))
Star = namedtuple("Star", ["x", *more])
Bad1 = namedtuple("Bad1", [1, "x"])
Bad2 = namedtuple("Bad2", ["x", 1])
Mod = namedtuple("Mod", "x", module="m", **kw)
Renamed = namedtuple("Renamed", "abc class _x", rename=True)
NotRenamed = namedtuple("NotRenamed", "abc class _x")
Wrong = namedtuple("Right", "x")

T1 = NamedTuple("T1", [("x", int), ("y", str)])
T1.__new__.__defaults__ = ("s",)
T2 = NamedTuple("T2", [("x", int), ("y", str)])
T3 = NamedTuple("T3", x=int)
T4 = NamedTuple("T4", [("a", int), ("b",), "c"])
T5 = NamedTuple("T5", [])

class C(NamedTuple("B", [("x", int)])): ...
class D(namedtuple("Q", "a b"), object): ...

Point = Point2 = namedtuple("Point", "x y")
pts = [namedtuple("Inline", "x")]
