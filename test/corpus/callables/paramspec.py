# A `ParamSpec` carries a function's parameters through a decorator.
from typing import Callable, ParamSpec, TypeVar, reveal_type

P = ParamSpec("P")
R = TypeVar("R")


def logged(f: Callable[P, R]) -> Callable[P, R]:
    def inner(*args: P.args, **kwargs: P.kwargs) -> R:
        return f(*args, **kwargs)

    return inner


@logged
def greet(name: str, times: int = 1) -> str:
    return name * times


def use(n: int) -> None:
    reveal_type(greet("a"))  # E: revealed type: str
    greet("a", times=2)
    greet(n)  # E: Argument `int` is not assignable to parameter `name` with type `str`
