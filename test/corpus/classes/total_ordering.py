# `functools.total_ordering` fills in the order comparisons a class leaves out, typed like the
# one it defines; a class that defines none is reported.
from dataclasses import dataclass
from functools import total_ordering
from typing import reveal_type


@total_ordering
class Version:
    def __init__(self, n: int) -> None:
        self.n = n

    def __lt__(self, other: "Version") -> bool:
        return self.n < other.n


@total_ordering  # E: Class `Empty` must define at least one of the rich comparison methods.
class Empty:
    pass


def compare(a: Version, b: Version) -> None:
    reveal_type(a >= b)  # E: revealed type: bool
    reveal_type(a > b)  # E: revealed type: bool
    a <= 1  # E: Argument `Literal[1]` is not assignable to parameter `other` with type `Version`


# Each missing comparison takes the type of the first defined one among its stand-ins:
# `__lt__` from `__gt__`, then `__le__`, then `__ge__`; `__ge__` from `__le__`, then `__gt__`.
@total_ordering
class Mixed:
    def __le__(self, other: object) -> bool:
        return True

    def __gt__(self, other: int) -> bool:
        return True


reveal_type(Mixed.__lt__)  # E: revealed type: (self: Mixed, other: int) -> bool
reveal_type(Mixed.__ge__)  # E: revealed type: (self: Mixed, other: object) -> bool


# A comparison inherited from a base other than `object` counts as defined.
class Ordered:
    def __lt__(self, other: "Ordered") -> bool:
        return True


@total_ordering
class Derived(Ordered):
    pass


reveal_type(Derived.__ge__)  # E: revealed type: (self: Derived, other: Ordered) -> bool


# The comparisons a dataclass makes for itself are not the class's own definitions.
@total_ordering  # E: Class `Record` must define at least one of the rich comparison methods.
@dataclass(order=True)
class Record:
    x: int
