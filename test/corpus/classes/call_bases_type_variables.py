# A base made by a call (`make(Base[T])`) reads its old-style type variables as values; those
# the class takes as its own parameters stand for them there, so the base follows the class's
# type arguments. One that the class does not bind has no scope and is reported.
from typing import Generic, TypeVar, reveal_type

T = TypeVar("T")
U = TypeVar("U")


class Base(Generic[T]):
    def get(self) -> T: ...


def same(cls: type[T]) -> type[T]:
    return cls


class Own(Generic[T], same(Base[T])):
    pass


class Two(Generic[T, U], same(Base[U])):
    pass


class Unbound(same(Base[U])):  # E: Type variable `U` is not in scope
    pass


class Plain(same(Base[int])):
    pass


def reads(own: Own[int], two: Two[int, str], unbound: Unbound, plain: Plain) -> None:
    reveal_type(own.get())  # E: revealed type: int
    reveal_type(two.get())  # E: revealed type: str
    reveal_type(unbound.get())  # E: revealed type: Unknown
    reveal_type(plain.get())  # E: revealed type: int
