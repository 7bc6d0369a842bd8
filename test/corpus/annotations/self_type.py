# `Self` stands for the enclosing class; outside a class it means nothing.
from typing_extensions import Self


class Node:
    def clone(self) -> Self:
        return self


def outside(x: Self) -> None:  # E: `Self` must appear within a class
    pass


class Meta(type):
    def make(cls) -> Self:  # E: `Self` cannot be used in a metaclass
        return cls
