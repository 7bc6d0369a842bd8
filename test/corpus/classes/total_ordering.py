# `functools.total_ordering` fills in the order comparisons a class leaves out, typed like the
# one it defines; a class that defines none is reported.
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
