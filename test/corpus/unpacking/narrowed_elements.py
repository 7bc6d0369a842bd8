# A test on one element of a tuple narrows that subscript, not what unpacking the tuple gives;
# the targets of a sequence pattern take what the pattern narrowed.
from typing import reveal_type


def assigned(t: tuple[int | None, int | None]) -> None:
    if t[1] is not None:
        reveal_type(t[1])  # E: revealed type: int
        a, b = t
        reveal_type(b)  # E: revealed type: int | None
        c, *d = t
        reveal_type(c)  # E: revealed type: int | None


def matched(t: tuple[int | None, int | None]) -> None:
    match t:
        case (int() as a, b):
            reveal_type(a)  # E: revealed type: int
            reveal_type(b)  # E: revealed type: int | None
        case (None, int() as c):
            reveal_type(c)  # E: revealed type: int
