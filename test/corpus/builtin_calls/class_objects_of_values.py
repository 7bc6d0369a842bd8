# `type(x)` is the class of `x`: a class object whatever `x`'s type, so `isinstance` and
# `issubclass` take it even where only `type` is known of it (a type variable's value, an
# instance of a metaclass).
from abc import ABCMeta
from typing import TypeVar, reveal_type

T = TypeVar("T")
B = TypeVar("B", bound=int)


class Meta(metaclass=ABCMeta):
    pass


class Node:
    def __eq__(self, other: object) -> bool:
        if not isinstance(other, type(self)):  # !E: Expected class object
            return NotImplemented
        reveal_type(other)  # E: revealed type: Self@Node
        return issubclass(type(other), type(self))  # !E: Expected class object


def same_kind(x: T, b: B, y: object, t: type) -> None:
    isinstance(y, type(x))  # !E: Expected class object
    isinstance(y, type(b))  # !E: Expected class object
    issubclass(t, type(x))  # !E: Expected class object
    isinstance(y, type(Meta))  # !E: Expected class object
    isinstance(y, (type(x), int))  # !E: Expected class object
    isinstance(y, t)
    isinstance(y, x)  # E: Expected class object, got `T`
    isinstance(y, 1)  # E: Expected class object, got `Literal[1]`
