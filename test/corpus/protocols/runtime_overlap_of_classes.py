# `issubclass` tests the class its first argument denotes, written as a class or as a
# `type[C]` value alike: each runtime-checkable protocol of the class argument, alone or in a
# tuple, is checked for an unsafe overlap with that class.
from typing import Protocol, runtime_checkable


@runtime_checkable
class Sized(Protocol):
    def size(self) -> int: ...


@runtime_checkable
class Named(Protocol):
    def name(self) -> str: ...


class StrSize:
    def size(self) -> str:
        return ""

    def name(self) -> bytes:
        return b""


class IntSize:
    def size(self) -> int:
        return 0


def classes(t: type[StrSize], v: StrSize) -> None:
    issubclass(StrSize, Sized)  # E: Runtime checkable protocol `Sized` has an unsafe overlap with type `StrSize`
    # E: Runtime checkable protocol `Sized` has an unsafe overlap with type `StrSize`
    # E: Runtime checkable protocol `Named` has an unsafe overlap with type `StrSize`
    issubclass(StrSize, (Sized, Named))
    # E: Runtime checkable protocol `Named` has an unsafe overlap with type `StrSize`
    issubclass(StrSize, (int, (str, Named)))
    # E: Runtime checkable protocol `Sized` has an unsafe overlap with type `StrSize`
    # E: Runtime checkable protocol `Named` has an unsafe overlap with type `StrSize`
    issubclass(t, (Sized, Named))
    # E: Runtime checkable protocol `Sized` has an unsafe overlap with type `StrSize`
    # E: Runtime checkable protocol `Named` has an unsafe overlap with type `StrSize`
    isinstance(v, (Sized, int, Named))
    issubclass(IntSize, (Sized, Named))
    issubclass(int, Sized)
