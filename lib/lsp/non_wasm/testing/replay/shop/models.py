from dataclasses import dataclass, field
from enum import Enum
from typing import Generic, Iterator, Optional, TypedDict, TypeVar, overload

from shop.units import from_cents, to_cents

T = TypeVar("T")


class Category(Enum):
    FOOD = "food"
    TOOLS = "tools"
    BOOKS = "books"


class ItemRow(TypedDict):
    name: str
    price: float
    category: str


@dataclass(frozen=True)
class Item:
    name: str
    price_cents: int
    category: Category = Category.FOOD
    tags: tuple[str, ...] = ()

    @property
    def price(self):
        return from_cents(self.price_cents)

    def with_price(self, price: float) -> "Item":
        return Item(self.name, to_cents(price), self.category, self.tags)

    def row(self) -> ItemRow:
        return {"name": self.name, "price": self.price, "category": self.category.value}


@dataclass
class Line:
    item: Item
    quantity: int = 1

    def total(self):
        return self.item.price_cents * self.quantity


class Box(Generic[T]):
    def __init__(self, value: T) -> None:
        self.value = value

    def get(self) -> T:
        return self.value

    def map_name(self, prefix: str):
        return f"{prefix}{self.value}"


@dataclass
class Cart:
    lines: list[Line] = field(default_factory=list)
    owner: Optional[str] = None

    def add(self, item: Item, quantity: int = 1) -> Line:
        line = Line(item, quantity)
        self.lines.append(line)
        return line

    def __iter__(self) -> Iterator[Line]:
        return iter(self.lines)

    def __len__(self) -> int:
        return len(self.lines)

    @overload
    def find(self, name: str) -> Optional[Line]: ...
    @overload
    def find(self, name: int) -> Line: ...
    def find(self, name):
        if isinstance(name, int):
            return self.lines[name]
        for line in self.lines:
            if line.item.name == name:
                return line
        return None

    def total_cents(self):
        return sum(line.total() for line in self.lines)


def make_item(name: str, price: float, category: Category = Category.FOOD) -> Item:
    return Item(name, to_cents(price), category)


DEFAULT_ITEMS = [make_item("bread", 2.5), make_item("saw", 19.0, Category.TOOLS)]
