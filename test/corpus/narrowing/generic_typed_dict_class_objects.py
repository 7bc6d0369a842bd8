# Testing against a generic TypedDict's class is an error, but the test still narrows: the
# class stands for the TypedDict over its parameters, so a value of one of its forms stays
# in the positive branch and leaves the negative one.
from typing import Generic, TypeVar, TypedDict, reveal_type

T = TypeVar("T")


class Box(TypedDict, Generic[T]):
    item: T


def pick(x: Box[int] | int) -> None:
    if isinstance(x, Box):  # E: TypedDict `Box` not allowed as second argument to isinstance()
        reveal_type(x)  # E: revealed type: Box[int]
    else:
        reveal_type(x)  # E: revealed type: int
