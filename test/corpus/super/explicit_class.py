# `super(C, obj)` looks up after `C` in the MRO of `obj`'s class; an object that is no instance
# of the class, or a first argument that is no class, is reported.
from typing import reveal_type


class A:
    def f(self) -> object: ...


class B(A):
    def f(self) -> int: ...


class C(B):
    def f(self) -> bool: ...


def g(a: A, c: C) -> None:
    reveal_type(super(C, c).f())  # E: revealed type: int
    reveal_type(super(B, c).f())  # E: revealed type: object
    reveal_type(super(object, c))  # E: revealed type: super[object, C]
    super(B, a)  # E: Illegal `super(type[B], A)` call: `A` is not an instance or subclass of `type[B]`
    super(c, c)  # E: Expected first argument to `super` to be a class object
