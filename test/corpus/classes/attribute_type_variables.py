# An attribute set on the instance in a method may mention the class's type parameters, not
# the method's own: those become their gradual form.
from typing import Callable, Generic, TypeVar, reveal_type

T = TypeVar("T")
U = TypeVar("U")


class Box(Generic[T]):
    def __init__(self, item: T) -> None:
        self.item = item

    def stash(self, other: U) -> None:
        self.other = other  # E: Attribute `other` cannot depend on type variable `U`, which is not in the scope of class `Box`

    def keep(self, f: Callable[[U], U]) -> None:
        self.f = f  # E: Attribute `f` cannot depend on type variable `U`

    def me(self) -> None:
        self.me_too = self  # !E: cannot depend


def read(b: Box[int]) -> None:
    reveal_type(b.item)  # E: revealed type: int
    reveal_type(b.other)  # E: revealed type: Unknown


def identity[V](x: V) -> V:
    return x


class Holder:
    def __init__(self) -> None:
        # A generic function keeps its own type parameter.
        self.f = identity  # !E: cannot depend
