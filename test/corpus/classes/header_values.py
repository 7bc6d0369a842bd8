# A value that denotes no type (a function, a module) in a class header is reported once; the
# class goes on as if its base were unknown.
import os
from typing import reveal_type


def f() -> None: ...


class A(f):  # E: Expected a type form, got instance of `() -> None`
    pass


class B(metaclass=f):  # E: Expected a type form, got instance of `() -> None`
    pass


class C(os):  # E: Expected a type form, got instance of `Module[os]`
    pass


reveal_type(A().anything)  # E: revealed type: Unknown
