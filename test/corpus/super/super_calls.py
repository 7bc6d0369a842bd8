# `super()` looks attributes up after the current class; its arguments must be a class and
# an instance or subclass of it.
from typing import reveal_type


class A:
    def f(self) -> int:
        return 1

    @classmethod
    def make(cls) -> str:
        return ""


class B(A):
    def f(self) -> int:
        reveal_type(super().f())  # E: revealed type: int
        return super().f()

    @classmethod
    def make(cls) -> str:
        return super().make()

    @staticmethod
    def s() -> None:
        super().f()  # E: `super` call with no arguments is not valid inside a staticmethod


def outside(a: A) -> None:
    super(B, a)  # E: Illegal `super(type[B], A)` call: `A` is not an instance or subclass of `type[B]`
    super(42, a)  # E: Expected first argument to `super` to be a class object, got `Literal[42]`
