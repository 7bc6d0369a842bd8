# Declared variance of type variables: covariant containers accept subtypes; the type
# variable must be used consistently with its declared variance.
from typing import Generic, Sequence, TypeVar, overload

T_co = TypeVar("T_co", covariant=True)
T = TypeVar("T")


class Animal:
    pass


class Cat(Animal):
    pass


class ReadOnlyBox(Generic[T_co]):
    def __init__(self, item: T_co) -> None:
        self._item = item

    def get(self) -> T_co:
        return self._item


class Box(Generic[T]):
    def __init__(self, item: T) -> None:
        self.item = item


def use(rb: ReadOnlyBox[Cat], b: Box[Cat], s: Sequence[Cat], l: list[Cat]) -> None:
    x: ReadOnlyBox[Animal] = rb
    y: Box[Animal] = b  # E: `Box[Cat]` is not assignable to variable `y` with type `Box[Animal]`
    z: Sequence[Animal] = s
    w: list[Animal] = l  # E: `list[Cat]` is not assignable to variable `w` with type `list[Animal]`


class BadSink(Generic[T_co]):
    def put(self, item: T_co) -> None:  # E: Type variable `T_co` is covariant but is used in contravariant position
        pass


class Inferred[U]:
    def get(self) -> U: ...


def inferred(i: Inferred[Cat]) -> None:
    # A bracketed type parameter used only in return positions is inferred covariant.
    a: Inferred[Animal] = i


class OverloadedSink(Generic[T_co]):
    # Each overload is reported at its own `def`, not at the first one.
    @overload
    def put(self, item: int) -> None: ...
    @overload
    def put(self, item: T_co) -> None: ...  # E: Type variable `T_co` is covariant but is used in contravariant position
    def put(self, item: object) -> None:
        pass
