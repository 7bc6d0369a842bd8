# How a class declares its type parameters with `Generic` and legacy type variables.
from typing import Generic, TypeVar

T = TypeVar("T")
U = TypeVar("U")
S = TypeVar("S")


class Pair(Generic[T, U]):
    pass


class Base(Generic[T, U]):
    pass


class Implicit(Base[T, U]):
    pass


class Twice(Generic[T, T]):  # E: Duplicated type parameter declaration `T`
    pass


class NotAVariable(Generic[int]):  # E: Expected a type variable, got `int`
    pass


class Missing(Base[S, T], Generic[T]):  # E: uses type variables not specified in `Generic` or `Protocol` base
    pass
