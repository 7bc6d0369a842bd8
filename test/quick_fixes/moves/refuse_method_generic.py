#@ refuse: Make `first` top-level
from typing import Generic, TypeVar

T = TypeVar("T")


class Stack(Generic[T]):
    def __init__(self, items: list[T]) -> None:
        self.items = items

    def «first»(self) -> T:
        return self.items[0]
