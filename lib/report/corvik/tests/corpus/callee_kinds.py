# What calling a value of each kind of type names: a union without its `None`, nothing for a
# value the checker cannot call, the bound's constructor for `type[T]`.
from typing import TypeVar


def g() -> int:
    return 1


def h() -> int:
    return 2


def none_last(flag: bool) -> None:
    f = g if flag else None
    f()


def two_and_none(flag: int) -> None:
    f = None if flag == 0 else g if flag == 1 else h
    f()


def none_only() -> None:
    f = None
    f()


def not_callable(t: tuple[int, str], s: str) -> None:
    t()
    s.upper()()
    (1)()


class A:
    def __init__(self) -> None:
        pass


T = TypeVar("T", bound=A)


def make(cls: type[T]) -> T:
    return cls()
