# Attribute access through a descriptor calls its `__get__` and `__set__`.
from typing import Any, overload, reveal_type


class Positive:
    @overload
    def __get__(self, obj: None, owner: Any) -> "Positive": ...
    @overload
    def __get__(self, obj: object, owner: Any) -> int: ...
    def __get__(self, obj: object | None, owner: Any) -> "Positive | int":
        return 0 if obj is not None else self

    def __set__(self, obj: object, value: int) -> None:
        pass


class ReadOnly:
    def __get__(self, obj: object, owner: Any) -> str:
        return ""


class Order:
    quantity = Positive()
    code = ReadOnly()


def use(o: Order, s: str) -> None:
    reveal_type(o.quantity)  # E: revealed type: int
    reveal_type(Order.quantity)  # E: revealed type: Positive
    o.quantity = 3
    o.quantity = s  # E: is not assignable to parameter `value` with type `int`
    reveal_type(o.code)  # E: revealed type: str
    o.code = s  # E: Attribute `code` of class `Order` is a read-only descriptor with no `__set__` and cannot be set
