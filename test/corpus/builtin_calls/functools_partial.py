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


class Greeter:
    def greet(self, name: str, times: int) -> str: ...


def bound_arguments_are_checked_as_a_call_of_the_function() -> None:
    # The messages of a wrong bound argument name the function, as a call of it would.
    partial(f, "x")  # E: Argument `Literal['x']` is not assignable to parameter `a` with type `int` in function `f`
    partial(f, 1, "a", 1.0, 2)  # E: Expected 3 positional arguments, got 4 in function `f`
    partial(f, 1, z=3)  # E: Unexpected keyword argument `z` in function `f`
    partial(Greeter().greet, 1)  # E: Argument `Literal[1]` is not assignable to parameter `name` with type `str` in function `Greeter.greet`
    # Missing arguments are left to the call of the result.
    reveal_type(partial(Greeter().greet, "x"))  # E: revealed type: (times: int) -> str
