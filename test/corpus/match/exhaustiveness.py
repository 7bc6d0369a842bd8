# A match over a closed subject (literals, enum members, `bool`, final classes, `None`) must
# cover every value; the report names the subject's type, and the details what is still missing.
from enum import Enum, Flag
from typing import Literal, final


class Light(Enum):
    RED = 1
    AMBER = 2
    GREEN = 3


class Perm(Flag):
    R = 1
    W = 2


@final
class Done:
    pass


def light(l: Light | None) -> None:
    match l:  # E: Match on `Light | None` is not exhaustive
        case Light.RED:
            pass


def complete(l: Light | None) -> None:
    match l:
        case Light.RED | Light.AMBER:
            pass
        case Light.GREEN:
            pass
        case None:
            pass


def flags(p: Perm) -> None:
    # A `Flag` enum is not closed (its members combine): the missing case is reported only
    # under `non-exhaustive-match-open-type`, which is off by default.
    match p:  # !E: is not exhaustive
        case Perm.R:
            pass


def booleans(b: bool) -> None:
    match b:  # E: Match on `bool` is not exhaustive
        case True:
            pass


def finals(d: Done | None) -> None:
    match d:
        case Done():
            pass
        case None:
            pass


def mode(m: Literal["a", "b", "c"]) -> None:
    match m:  # E: Match on `Literal['a', 'b', 'c']` is not exhaustive
        case "a" | "b":
            pass


class FlagBase(Flag):
    pass


class DerivedPerm(FlagBase):
    X = 1
    Y = 2


def open_subjects(n: int, d: DerivedPerm, t: tuple[int, str] | None) -> None:
    # Open subjects (a `Flag` derived through another class, `int`, a tuple) are reported only
    # under the open-type check.
    match n:  # !E: is not exhaustive
        case 1:
            pass
    match d:  # !E: is not exhaustive
        case DerivedPerm.X:
            pass
    match t:  # !E: is not exhaustive
        case None:
            pass
