# A call nested inside a written type (a type argument, a tuple element, a union member, a
# type variable's bound) is no type form either; base-class lists and class keywords are
# ordinary values, where calls stay allowed.
from collections import namedtuple
from typing import Annotated, TypeVar


def make() -> type:
    return int


y: tuple[make()] = (1,)  # E: Function call cannot be used in annotations
z: list[make()] = []  # E: Function call cannot be used in annotations
u: int | make() = 1  # E: Function call cannot be used in annotations


def g(a: list[make()]) -> None:  # E: Function call cannot be used in annotations
    pass


T = TypeVar("T", bound=make())  # E: Function call cannot be used in annotations

# Metadata of `Annotated` is a value.
v: Annotated[int, make()] = 1


class Point(namedtuple("Point", "x y")):
    pass
