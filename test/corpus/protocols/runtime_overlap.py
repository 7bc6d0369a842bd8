# `isinstance` against a runtime-checkable protocol only tests that the members exist, so a
# value whose members all exist with other types would pass it wrongly: that is an unsafe
# overlap. A value that lacks a member fails the test anyway.
from typing import Generic, Protocol, TypeVar, runtime_checkable

T_co = TypeVar("T_co", covariant=True)


@runtime_checkable
class HasX(Protocol):
    x: int


@runtime_checkable
class Sized(Protocol):
    def size(self) -> int: ...


class IntX:
    x: int = 0


class StrX:
    x: str = ""


class NoX:
    y: int = 0


class StrSize:
    def size(self) -> str:
        return ""


def plain(a: IntX, b: StrX, c: NoX, d: IntX | StrX, e: StrSize, f: object) -> None:
    isinstance(a, HasX)
    isinstance(b, HasX)  # E: Runtime checkable protocol `HasX` has an unsafe overlap with type `StrX`
    isinstance(c, HasX)
    isinstance(d, HasX)  # E: Attribute `x` has incompatible types
    isinstance(e, Sized)  # E: Runtime checkable protocol `Sized` has an unsafe overlap with type `StrSize`
    isinstance(f, Sized)
    isinstance(b, (Sized, HasX))  # E: unsafe overlap with type `StrX`
    issubclass(type(e), Sized)  # E: Runtime checkable protocol `Sized` has an unsafe overlap with type `StrSize`


@runtime_checkable
class Holder(Protocol[T_co]):
    def get(self) -> T_co: ...


class IntHolder:
    def get(self) -> int:
        return 0


def generic(h: IntHolder) -> None:
    isinstance(h, Holder)
