# A function or method object is always true: `or` keeps it, `and` gives the other operand,
# `not` is `False`, and the branch where it would be false is never taken.
from typing import Callable, overload, reveal_type


def f() -> None: ...


@overload
def o(x: int) -> int: ...
@overload
def o(x: str) -> str: ...
def o(x: int | str) -> int | str:
    return x


class A:
    def m(self) -> None: ...


def uses(a: A, cb: Callable[[], None] | None, c: Callable[[], None]) -> None:
    reveal_type(f or 1)  # E: revealed type: () -> None
    reveal_type(f and 1)  # E: revealed type: Literal[1]
    reveal_type(not f)  # E: revealed type: Literal[False]
    reveal_type(a.m or 1)  # E: revealed type: () -> None
    reveal_type(o and 1)  # E: revealed type: Literal[1]
    if not f:
        reveal_type(f)  # E: revealed type: Never
    # A callable value may be any object with a `__call__`, whose truth is not known.
    reveal_type(c or 1)  # E: revealed type: Literal[1] | (() -> None)
    reveal_type(cb and 1)  # E: revealed type: Literal[1] | (() -> None) | None
