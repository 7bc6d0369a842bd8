# When no overload accepts the argument count, the closest one is the one fewest arguments
# away; an argument missing from its kind's count and from the total counts once.
from typing import TypedDict


class Point(TypedDict):
    x: int
    y: int


def make(n: int):
    Point(x=n)  # E: Expected at least 2 arguments, got 1
