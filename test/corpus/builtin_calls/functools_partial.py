# `functools.partial(f, ...)` keeps the signature `f` has left once the given arguments are bound.
from functools import partial
from typing import reveal_type


def f(a: int, b: str, c: float) -> bytes: ...


def g(*args: int) -> None: ...


def calls() -> None:
    p = partial(f, 1)
    reveal_type(p("x", 2.0))  # E: revealed type: bytes
    p(1, 2.0)  # E: Argument `Literal[1]` is not assignable to parameter `b` with type `str`
    partial(f, "x")  # E: Argument `Literal['x']` is not assignable to parameter `a` with type `int`
    q = partial(f, b="x")
    q(1, c=2.0)
    q(1)  # E: Missing argument `c`
    r = partial(g, 1, 2)
    r(3, 4)
