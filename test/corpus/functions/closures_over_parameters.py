# A nested function reads a name of its enclosing function as the merge of every definition
# there when the name is assigned again after the nested def; a parameter assigned again is
# one of those definitions, however late the assignment.
from typing import reveal_type


def reassigned_parameter(x: int | str) -> None:
    def inner() -> None:
        reveal_type(x)  # E: revealed type: int | str
        x.upper()  # E: Object of class `int` has no attribute `upper`

    inner()
    x = "a"


def reassigned_unannotated_parameter(z=0) -> None:
    def inner() -> None:
        reveal_type(z)  # E: revealed type: Literal['a'] | int | Unknown

    inner()
    z = "a"


class Methods:
    def method(self, w: int) -> None:
        def inner() -> None:
            reveal_type(w)  # E: revealed type: int

        inner()
        w = 2


def reassigned_local() -> None:
    y = 1

    def inner() -> None:
        reveal_type(y)  # E: revealed type: Literal['a', 1]

    inner()
    y = "a"


def narrowed_parameter(v: int | None) -> None:
    if v is not None:

        def inner() -> None:
            reveal_type(v)  # E: revealed type: int

        inner()
