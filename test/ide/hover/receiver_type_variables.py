# A method whose receiver is annotated with its own type variable shows that variable fixed
# to the receiver it is read through, as a method using `Self` does.
from typing import Self, TypeVar

S = TypeVar("S", bound="Base")
T = TypeVar("T")


class Base:
    def pair(self: S, x: T) -> tuple[S, T]: ...
    @classmethod
    def build(cls: type[S], x: T) -> tuple[S, T]: ...
    def pair_self(self, x: T) -> tuple[Self, T]: ...


class Derived(Base): ...


Derived().pair
#         ^ hover: def pair[T](\n    self: Derived,\n    x: T\n) -> tuple[Derived, T]: ...
Derived.build
#       ^ hover: def build[T](\n    cls: type[Derived],\n    x: T\n) -> tuple[Derived, T]: ...
Derived().pair_self
#         ^ hover: def pair_self[T](\n    self: Derived,\n    x: T\n) -> tuple[Derived, T]: ...
