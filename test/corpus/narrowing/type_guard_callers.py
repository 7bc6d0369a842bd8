# `TypeIs` narrows as `isinstance` would: a member that already is of the guard's type keeps
# its own arguments, and the negative branch removes it. Guards narrow also when they are
# methods, class methods, static methods or the `__call__` of a callback protocol, and a guard
# may take a class object.
from collections.abc import Awaitable
from typing import Any, Protocol, TypeGuard, assert_type

from typing_extensions import TypeIs  # `typing.TypeIs` is new in Python 3.13


def is_awaitable(x: object) -> TypeIs[Awaitable[Any]]: ...


def is_int_list(x: object) -> TypeIs[list[int]]: ...


def awaitables(x: Awaitable[int] | int, y: list[Any] | str) -> None:
    if is_awaitable(x):
        assert_type(x, Awaitable[int])
    else:
        assert_type(x, int)
    # Where the value's own argument is `Any`, the guard's is the precise one.
    if is_int_list(y):
        assert_type(y, list[int])
    else:
        assert_type(y, str)


class IntGuard(Protocol):
    def __call__(self, x: object) -> TypeIs[int]: ...


class StrTester(Protocol):
    def __call__(self, x: object) -> TypeGuard[str]: ...


class Guards:
    def method(self, x: object) -> TypeIs[int]: ...

    @classmethod
    def class_method(cls, x: object) -> TypeIs[int]: ...

    @staticmethod
    def static_method(x: object) -> TypeIs[int]: ...


def callers(v: int | str, guard: IntGuard, tester: StrTester, g: Guards) -> None:
    if guard(v):
        assert_type(v, int)
    else:
        assert_type(v, str)
    if tester(v):
        assert_type(v, str)
    if g.method(v):
        assert_type(v, int)
    if Guards.class_method(v):
        assert_type(v, int)
    if Guards.static_method(v):
        assert_type(v, int)
    else:
        assert_type(v, str)


def is_int_class(x: object) -> TypeIs[type[int]]: ...


def is_str_class(x: type) -> TypeIs[type[str]]: ...


def class_objects(v: type[int] | type[str] | int, w: type[int] | type[str]) -> None:
    if is_int_class(v):
        assert_type(v, type[int])
    else:
        assert_type(v, type[str] | int)
    if is_str_class(w):
        assert_type(w, type[str])
    else:
        assert_type(w, type[int])


class Checked:
    # `__new__` takes the class first; the value tested is the next argument.
    def __new__(cls, x: object) -> TypeIs[int]: ...


def wrong_class(x: type[int]) -> TypeIs[type[str]]: ...  # E: Return type `type[str]` must be assignable to the first argument type `type[int]`
