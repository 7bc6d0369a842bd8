# A descriptor without `__set__` (a cached property made by a class of its own) is shadowed
# by an instance attribute of the same name, so it and a plain class attribute may override
# each other when what a read gives is compatible.
from typing import Any, Callable, Generic, Self, TypeVar, overload

T = TypeVar("T")


class cached(Generic[T]):
    def __init__(self, func: Callable[[Any], T]) -> None:
        self.func = func

    @overload
    def __get__(self, instance: None, owner: type | None = None) -> Self: ...
    @overload
    def __get__(self, instance: object, owner: type | None = None) -> T: ...
    def __get__(self, instance: object, owner: type | None = None) -> Any:
        return self


class untyped_cached:
    def __init__(self, func):
        self.func = func

    def __get__(self, instance, cls=None):
        if instance is None:
            return self
        return self.func(instance)


class Settable(Generic[T]):
    def __get__(self, instance: object, owner: Any) -> T: ...
    def __set__(self, instance: object, value: T) -> None: ...


class Base:
    flag = True
    label: str = ""
    count: int = 0

    @cached
    def auto(self) -> str:
        return ""

    @untyped_cached
    def loose(self):
        return ""


class Child(Base):
    @cached
    def flag(self) -> bool:
        return False

    @untyped_cached
    def label(self):
        return "x"

    auto = "x"
    loose = 3


class Mismatch(Base):
    @cached
    # E: `Mismatch.label` has type `int`, which is not assignable to `str`, the type of `Base.label`
    def label(self) -> int:
        return 0

    auto = 3  # E: `Mismatch.auto` has type `int`, which is not assignable to `str`


def make_count(self: Any) -> int:
    return 0


class Assigned(Base):
    count = cached(make_count)


class DataDescriptor(Base):
    count = Settable[int]()
