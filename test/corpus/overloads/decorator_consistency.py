# Decorators on the members of an overload chain: with an implementation, `@final` and
# `@override` belong on it alone, and `@staticmethod` / `@classmethod` on every member; without
# one (here in protocols, which need none), every overload of a chain that mixes a decorator
# with its absence is reported, and `@final` / `@override` belong on the first overload.
from typing import Protocol, final, overload, override


class Base:
    def f(self, x: int) -> int: ...
    def g(self, x: int) -> int: ...


class WithImplementation(Base):
    @overload
    def f(self, x: int) -> int: ...
    @final
    @overload
    def f(self, x: str) -> str: ...  # E: `@final` should only be applied to the implementation of an overloaded function.
    def f(self, x: int | str) -> int | str:
        return x

    @overload
    def g(self, x: int) -> int: ...
    @override
    @overload
    def g(self, x: str) -> str: ...  # E: `@override` should only be applied to the implementation of an overloaded function.
    @override
    def g(self, x: int | str) -> int | str:
        return x

    # Only the implementation is static: every overload lacks the decorator.
    @overload
    def h(x: int) -> int: ...  # E: If `@staticmethod` is present on any overload or the implementation
    @overload
    def h(x: str) -> str: ...  # E: If `@staticmethod` is present on any overload or the implementation
    @staticmethod
    def h(x: int | str) -> int | str:
        return x

    # Every overload is a class method, the implementation is not.
    @overload
    @classmethod
    def k(cls, x: int) -> int: ...
    @overload
    @classmethod
    def k(cls, x: str) -> str: ...
    def k(self, x: int | str) -> int | str:  # E: If `@classmethod` is present on any overload or the implementation
        return x


class WithoutImplementation(Protocol):
    @final
    @overload
    def first_final(self, x: int) -> int: ...
    @overload
    def first_final(self, x: str) -> str: ...

    @overload
    def later_final(self, x: int) -> int: ...
    @final
    @overload
    def later_final(self, x: str) -> str: ...  # E: `@final` should be applied to the first overload only.

    @overload
    def later_override(self, x: int) -> int: ...
    @override
    @overload
    def later_override(self, x: str) -> str: ...  # E: `@override` should be applied to the first overload only.

    # No overload is the reference: both sides of the mix are reported.
    @overload
    @staticmethod
    def mixed_static(x: int) -> int: ...  # E: If `@staticmethod` is present on one overload, all overloads must have that decorator.
    @overload
    def mixed_static(x: str) -> str: ...  # E: If `@staticmethod` is present on one overload, all overloads must have that decorator.

    @overload
    @classmethod
    def mixed_class(cls, x: int) -> int: ...  # E: If `@classmethod` is present on one overload, all overloads must have that decorator.
    @overload
    @classmethod
    def mixed_class(cls, x: str) -> str: ...  # E: If `@classmethod` is present on one overload, all overloads must have that decorator.
    @overload
    def mixed_class(self, x: bytes) -> bytes: ...  # E: If `@classmethod` is present on one overload, all overloads must have that decorator.

    @overload
    @staticmethod
    def all_static(x: int) -> int: ...
    @overload
    @staticmethod
    def all_static(x: str) -> str: ...
