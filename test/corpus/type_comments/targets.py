# A comment on several targets gives one type per target, in the shape of the targets: each
# name is declared with its type before the assignment, as the typing specification spells
# the equivalence out.
from typing import List, reveal_type


def pairs() -> None:
    a, b = 1, ""  # type: int, str
    a = "x"  # E: `Literal['x']` is not assignable to variable `a` with type `int`
    b = 2  # E: `Literal[2]` is not assignable to variable `b` with type `str`
    c, d = 1, ""  # type: (int, str)
    d = 3  # E: `Literal[3]` is not assignable to variable `d` with type `str`
    (e, f), g = (1, 2), 3  # type: (int, int), float
    g = "no"  # E: `Literal['no']` is not assignable to variable `g` with type `float`
    head, *rest = [1, 2, 3]  # type: int, List[int]
    rest = ["s"]  # E: `list[str]` is not assignable to variable `rest` with type `list[int]`


def checked() -> None:
    a, b = 1, 2  # type: int, str  # E: `Literal[2]` is not assignable to `str`


def chained() -> None:
    # Chained targets each take the type.
    x = y = 0  # type: float
    x = ""  # E: `Literal['']` is not assignable to variable `x` with type `float`
    y = ""  # E: `Literal['']` is not assignable to variable `y` with type `float`
    u = v = ""  # type: int  # E: `Literal['']` is not assignable to `int`  # E: `Literal['']` is not assignable to `int`
