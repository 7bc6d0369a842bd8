# `*args: P.args, **kwargs: P.kwargs` of one ParamSpec forward a signature.
from typing import Callable, reveal_type


def call_with[**P, R](f: Callable[P, R], *args: P.args, **kwargs: P.kwargs) -> R:
    return f(*args, **kwargs)


def add(a: int, b: int) -> int:
    return a + b


reveal_type(call_with(add, 1, 2))  # E: revealed type: int
call_with(add, 1, "b")  # E: Argument `Literal['b']` is not assignable to parameter `b` with type `int`
