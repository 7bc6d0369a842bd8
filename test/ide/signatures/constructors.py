from dataclasses import dataclass
from typing import Generic, TypeVar, overload

T = TypeVar("T")


class Point:
    def __init__(self, x: int, y: int = 0) -> None:
        self.x = x


# The constructor's parameters without `self`, returning the instance.
Point(1, 2)
#     ^ sig: (x: int, y: int = 0) -> Point @0
#        ^ sig: (x: int, y: int = 0) -> Point @1
Point(y=2)
#     ^ sig: (x: int, y: int = 0) -> Point @1


class Tagged:
    def __new__(cls, tag: str) -> "Tagged":
        return super().__new__(cls)


Tagged("a")
#      ^ sig: (tag: str) -> Tagged @0


class Num:
    @overload
    def __init__(self, value: int) -> None: ...
    @overload
    def __init__(self, value: str, base: int) -> None: ...
    def __init__(self, value: int | str, base: int = 10) -> None:
        pass


# Every overload is a signature; the one the call resolved to is active.
Num(1)
#   ^ sigs: (value: int) -> Num | (value: str, base: int) -> Num
#   ^ sig: (value: int) -> Num @0
Num("1", 2)
#        ^ sig: (value: str, base: int) -> Num @1


class Child(Point):
    pass


Child(3)
#     ^ sig: (x: int, y: int = 0) -> Child @0


@dataclass
class Pair:
    left: int
    right: str


Pair(1, "b")
#       ^ sig: (left: int, right: str) -> Pair @1


class Box(Generic[T]):
    def __init__(self, item: T) -> None:
        self.item = item


Box(1)
#   ^ sig: (item: T) -> Box[T] @0


# A receiver named `__self` is not the instance: the declared return stays.
class Odd:
    def __init__(__self, x: int) -> None:
        pass


Odd(1)
#   ^ sig: (x: int) -> None @0


class Plain:
    pass


Plain()
#     ^ sigs: () -> Plain
