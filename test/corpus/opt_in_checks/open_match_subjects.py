# A match that leaves values of its subject unmatched is reported for open subjects too (whose
# values cannot all be listed) once their check is on; the details list what is still missing
# when each remaining part can be named.
import enum
from typing import final


class Color(enum.Enum):
    RED = 1
    GREEN = 2
    BLUE = 3


class Perm(enum.Flag):
    R = 1
    W = 2


class Base(enum.Flag):
    pass


class Derived(Base):
    X = 1
    Y = 2


@final
class Done:
    pass


def closed(c: Color | None, d: Done | None) -> None:
    # E: Match on `Color | None` is not exhaustive\n  Missing cases: Color.BLUE, Color.GREEN, None
    match c:
        case Color.RED:
            pass
    match d:  # E: Match on `Done | None` is not exhaustive\n  Missing cases: Done
        case None:
            pass


def open_subjects(n: int, p: Perm, q: Derived, t: tuple[int, str] | None) -> None:
    match n:  # E: Match on `int` is not exhaustive\n  Missing cases: int
        case 1:
            pass
    # A `Flag` enum is open, also one that derives from `Flag` through another class: its
    # members combine.
    match p:  # E: Match on `Perm` is not exhaustive
        case Perm.R:
            pass
    match q:  # E: Match on `Derived` is not exhaustive
        case Derived.X:
            pass
    # A tuple cannot be named as a missing case, so there are no details at all.
    # !E: Missing cases
    match t:  # E: Match on `tuple[int, str] | None` is not exhaustive
        case None:
            pass


def sequence_patterns(xs: list[int]) -> None:
    # Length and sequence tests alone cannot prove a case unreachable.
    match xs:  # E: Match on `list[int]` is not exhaustive
        case [a, b]:
            pass
        case [a, b]:
            pass
