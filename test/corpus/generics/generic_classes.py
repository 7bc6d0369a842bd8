# A generic class is specialized by explicit type arguments or by the arguments of its
# constructor.
from typing import Generic, TypeVar, reveal_type

T = TypeVar("T")


class Box(Generic[T]):
    def __init__(self, item: T) -> None:
        self.item = item

    def get(self) -> T:
        return self.item


class Stack(Generic[T]):
    def __init__(self) -> None:
        self.items: list[T] = []

    def push(self, item: T) -> None:
        self.items.append(item)

    def pop(self) -> T:
        return self.items.pop()


def use(n: int, s: str) -> None:
    reveal_type(Box(n))  # E: revealed type: Box[int]
    reveal_type(Box(n).get())  # E: revealed type: int
    reveal_type(Box(s).item)  # E: revealed type: str
    stack = Stack[int]()
    stack.push(n)
    stack.push(s)  # E: Argument `str` is not assignable to parameter `item` with type `int`
    reveal_type(stack.pop())  # E: revealed type: int


def explicit(b: Box[str]) -> None:
    reveal_type(b.get())  # E: revealed type: str
    x: Box[int] = b  # E: `Box[str]` is not assignable to variable `x` with type `Box[int]`
