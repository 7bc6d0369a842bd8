# A dataclass gets an `__init__` whose parameters are its fields, in order, with their
# defaults.
from dataclasses import dataclass, field
from typing import ClassVar, reveal_type


@dataclass
class Item:
    name: str
    price: float
    tags: list[str] = field(default_factory=list)
    quantity: int = 1
    registry: ClassVar[int] = 0


def build(s: str, n: int) -> None:
    item = Item(s, 2.5)
    reveal_type(item)  # E: revealed type: Item
    reveal_type(item.tags)  # E: revealed type: list[str]
    Item(s, 2.5, [], n)
    Item(name=s, price=1.0, quantity=n)
    Item(s)  # E: Missing argument `price`
    Item(s, 1.0, quantity=s)  # E: Argument `str` is not assignable to parameter `quantity` with type `int`
    Item(s, 1.0, registry=n)  # E: Unexpected keyword argument `registry`


@dataclass
class Broken:
    a: int = 0
    b: str  # E: Dataclass field `b` without a default may not follow dataclass field with a default
