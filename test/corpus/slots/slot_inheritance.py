# An ancestor without `__slots__` gives instances a `__dict__`; dataclass slots, inherited
# slots and a class that only reads through `__getattr__` keep the restriction.

from dataclasses import dataclass


class NoSlots:
    pass


class Child(NoSlots):
    __slots__ = ("a",)
    a: int


def write_child(c: Child) -> None:
    c.a = 1
    c.b = 2  # E: Object of class `Child` has no attribute `b`
    # !E: not declared in `__slots__`


@dataclass(slots=True)
class Pair:
    x: int
    y: int


def write_pair(p: Pair) -> None:
    p.x = 3
    p.q = 4  # E: Object of class `Pair` has no attribute `q` (not declared in `__slots__`)


class Own:
    __slots__ = ("a",)

    def __init__(self) -> None:
        self.a = 1
        self.b = 2  # E: Object of class `Own` has no attribute `b` (not declared in `__slots__`)


class Inherits(Own):
    __slots__ = ()


def write_inherits(i: Inherits) -> None:
    i.a = 5
    i.c = 6  # E: Object of class `Inherits` has no attribute `c` (not declared in `__slots__`)


class ReadsOnly:
    __slots__ = ("a",)

    def __getattr__(self, name: str) -> int: ...


def write_reads_only(r: ReadsOnly) -> None:
    r.zzz = 1  # E: Object of class `ReadsOnly` has no attribute `zzz` (not declared in `__slots__`)
