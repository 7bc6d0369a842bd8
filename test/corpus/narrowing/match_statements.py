# Patterns of a `match` statement narrow the subject in each case, and a match over a
# closed set of values (enum members, literals, `bool`, final classes) must cover all of it.
from enum import Enum
from typing import Literal, final, reveal_type


class Color(Enum):
    RED = 1
    GREEN = 2
    BLUE = 3


def classes(x: int | str | list[int]) -> None:
    match x:
        case int():
            reveal_type(x)  # E: revealed type: int
        case str():
            reveal_type(x)  # E: revealed type: str
        case _:
            reveal_type(x)  # E: revealed type: list[int]


def values(c: Color) -> str:
    match c:
        case Color.RED:
            return "red"
        case Color.GREEN | Color.BLUE:
            return "other"


def missing_member(c: Color) -> None:
    match c:  # E: is not exhaustive
        case Color.RED:
            pass
        case Color.GREEN:
            pass


def literal_subject(mode: Literal["r", "w"]) -> None:
    match mode:  # E: is not exhaustive
        case "r":
            pass


def bool_subject(flag: bool) -> None:
    match flag:
        case True:
            pass
        case False:
            pass


@final
class Leaf:
    pass


@final
class Branch:
    pass


def sealed(node: Leaf | Branch) -> None:
    match node:  # E: is not exhaustive
        case Leaf():
            pass


def open_type(n: int) -> None:
    # `int` is not a closed type: no exhaustiveness report.
    match n:
        case 1:
            pass


def unreachable_case(c: Literal["a", "b"]) -> None:
    match c:
        case "a" | "b":
            pass
        case "a":  # E: Case pattern can never match subject of type
            pass
