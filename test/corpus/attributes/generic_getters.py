# An overloaded `__get__` answers with its instance overload through an instance and with its
# `None` overload through the class object; a generic class's property and `__getattr__` read
# with the receiver's type arguments.
from typing import Any, Generic, TypeVar, overload, reveal_type

T = TypeVar("T")


class Positive:
    @overload
    def __get__(self, obj: None, owner: Any) -> "Positive": ...
    @overload
    def __get__(self, obj: object, owner: Any) -> int: ...
    def __get__(self, obj: object | None, owner: Any) -> "Positive | int": ...


class Box(Generic[T]):
    quantity = Positive()

    def __init__(self, item: T) -> None: ...

    @property
    def item(self) -> T: ...

    def __getattr__(self, name: str) -> list[T]: ...


def reads(b: Box[int]) -> None:
    reveal_type(b.quantity)  # E: revealed type: int
    reveal_type(type(b).quantity)  # E: revealed type: Positive
    reveal_type(Box[int].quantity)  # E: revealed type: Positive
    reveal_type(b.item)  # E: revealed type: int
    reveal_type(b.missing)  # E: revealed type: list[int]
