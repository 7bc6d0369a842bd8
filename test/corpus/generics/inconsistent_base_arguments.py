# An ancestor reached through several bases must be reached with the same type arguments.
from typing import Generic, TypeVar

T = TypeVar("T")


class Base(Generic[T]):
    pass


class Other(Base[str]):
    pass


class Mixed(Other, Base[int]):  # E: has inconsistent type arguments for base class `Base`: `Base[str]` and `Base[int]`
    pass


class Same(Other, Base[str]):
    pass
