# A function's own type parameter list makes it generic over those parameters.
from typing import Callable, reveal_type


def identity[T](x: T) -> T:
    return x


def first[T](xs: list[T]) -> T:
    return xs[0]


def bounded[N: int](x: N) -> N:
    return x


def constrained[S: (str, bytes)](x: S) -> S:
    return x


def apply[**P, R](f: Callable[P, R], *args: P.args, **kwargs: P.kwargs) -> R:
    return f(*args, **kwargs)


def add(a: int, b: int) -> int:
    return a + b


def calls() -> None:
    reveal_type(identity(1))  # E: revealed type: int
    reveal_type(first(["a"]))  # E: revealed type: str
    reveal_type(bounded(True))  # E: revealed type: bool
    bounded("a")  # E: is not assignable to upper bound `int` of type variable `N`
    reveal_type(constrained("a"))  # E: revealed type: str
    reveal_type(apply(add, 1, 2))  # E: revealed type: int
    apply(add, 1, "b")  # E: Argument `Literal['b']` is not assignable to parameter `b` with type `int`
