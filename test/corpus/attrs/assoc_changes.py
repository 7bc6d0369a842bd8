# `assoc` takes each attribute by name: a field `__init__` leaves out accepts any value, a
# converted field takes what its converter accepts, and a generic class's fields take the
# instance's type arguments.
from typing import Generic, TypeVar, reveal_type

import attr

T = TypeVar("T")


def to_int(value: str | int) -> int:
    return int(value)


@attr.s(auto_attribs=True)
class Record:
    x: int
    label: str = attr.ib(init=False, default="")
    port: int = attr.ib(converter=to_int, default=0)


@attr.s(auto_attribs=True)
class Box(Generic[T]):
    item: T


def changes(r: Record, b: Box[str]) -> None:
    reveal_type(attr.assoc(r, label=3))  # E: revealed type: Record
    attr.assoc(r, x="s")  # E: Argument `Literal['s']` is not assignable to parameter `x` with type `int`
    attr.assoc(r, port="80")
    attr.assoc(r, port=b"80")  # E: Argument `Literal[b'80']` is not assignable to parameter `port` with type `int | str`
    attr.assoc(b, item=1)  # E: Argument `Literal[1]` is not assignable to parameter `item` with type `str`
    reveal_type(attr.assoc(b, item="a"))  # E: revealed type: Box[str]
