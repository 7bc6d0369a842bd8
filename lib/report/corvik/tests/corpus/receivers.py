# Receivers the class of a method call is read from: a type variable's bound, `super()`.
from typing import TypeVar


class A:
    def m(self) -> int:
        return 1


class B(A):
    def m(self) -> int:
        return super().m()


T = TypeVar("T", bound=A)


def bounded(x: T) -> T:
    x.m()
    return x
