"""Members that subclasses in another module read through `self`."""
from typing import Generic, TypeVar

T = TypeVar("T")


class Base:
    limit = 10

    def __init__(self, label: str) -> None:
        self.label = label
        self._count = 0

    @property
    def count(self) -> int:
        return self._count

    def bump(self) -> "Base":
        self._count += 1
        return self


class Box(Generic[T]):
    def __init__(self, item: T) -> None:
        self.item = item

    def get(self) -> T:
        return self.item
