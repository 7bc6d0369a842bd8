# `Self` stands for the enclosing class; outside a class it means nothing.
from typing import Self


class Node:
    def clone(self) -> Self:
        return self


def outside(x: Self) -> None:  # E: `Self` must appear within a class
    pass
