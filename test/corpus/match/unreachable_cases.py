# A case whose pattern can never match what is left of the subject is reported, naming the
# subject's own type (what the earlier cases leave of it is `Never`); sequence patterns, and
# cases after an `isinstance`-style guard, are not.
from typing import Literal


class A:
    pass


class B:
    pass


def values(x: Literal[1, 2]) -> None:
    match x:
        case 1 | 2:
            pass
        case 1:  # E: Case pattern can never match subject of type `Literal[1, 2]`
            pass


def classes(x: A | B) -> None:
    match x:
        case A():
            pass
        case B():
            pass
        case A():  # E: Case pattern can never match subject of type `A | B`
            pass


def sequences(x: tuple[int, int]) -> None:
    match x:
        case [a, b]:
            pass
        case [c, d]:
            pass


def nones(x: int | None) -> None:
    match x:
        case None:
            pass
        case int():
            pass
        case None:  # E: Case pattern can never match subject of type `int | None`
            pass


def flags(x: bool) -> None:
    match x:
        case True:
            pass
        case False:
            pass
        case True:  # E: Case pattern can never match subject of type `bool`
            pass
