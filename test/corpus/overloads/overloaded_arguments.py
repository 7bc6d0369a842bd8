# An overloaded function passed to a generic callable keeps every overload that fits the
# parameter until the call is over: a later argument picks among them, and a callable result
# keeps each fitting overload with its own return. Any other result is the first fitting
# overload's.
from typing import Callable, TypeVar, overload, reveal_type

T = TypeVar("T")
R = TypeVar("R")


@overload
def f(x: int) -> int: ...
@overload
def f(x: str) -> str: ...
def f(x: int | str) -> int | str:
    return x


def identity[**P, Q](cb: Callable[P, Q]) -> Callable[P, Q]: ...
def same(cb: Callable[[T], T]) -> Callable[[T], T]: ...
def result_of[**P, Q](cb: Callable[P, Q]) -> Q: ...
def apply(cb: Callable[[T], R], x: T) -> R: ...
def results(cb: Callable[[T], R]) -> list[R]: ...


kept = identity(f)
reveal_type(kept(1))  # E: revealed type: int
reveal_type(kept(""))  # E: revealed type: str
reveal_type(same(f)(""))  # E: revealed type: str
reveal_type(result_of(f))  # E: revealed type: int
reveal_type(apply(f, 1))  # E: revealed type: int
reveal_type(apply(f, ""))  # E: revealed type: str
reveal_type(results(f))  # E: revealed type: list[int]
apply(f, b"")  # E: Overload type was not compatible with solved type variables: T = bytes


# A generic function or overload passed through stays generic.
def ident(x: T) -> T: ...


@overload
def g() -> int: ...
@overload
def g(x: T) -> list[T]: ...
def g(x: object = None) -> object: ...


reveal_type(identity(ident)(1))  # E: revealed type: int
reveal_type(identity(g)())  # E: revealed type: int
reveal_type(identity(g)(""))  # E: revealed type: list[str]
