# One member read through several receivers in a row: each read sees the member with `Self`
# and the class's parameters of its own receiver, never those of the read before it, and a
# type argument written through an alias keeps its alias name.
from typing import Generic, Self, TypeVar, reveal_type

T = TypeVar("T")


class Node:
    def me(self) -> Self:
        return self

    def peer(self, other: Self) -> list[Self]:
        return [self, other]


class Leaf(Node):
    pass


reveal_type(Node().me())  # E: revealed type: Node
reveal_type(Leaf().me())  # E: revealed type: Leaf
reveal_type(Node().me())  # E: revealed type: Node
reveal_type(Leaf().peer(Leaf()))  # E: revealed type: list[Leaf]
reveal_type(Node().peer)  # E: revealed type: (other: Node) -> list[Node]
Leaf().peer(Node())  # E: Argument `Node` is not assignable to parameter `other` with type `Leaf`


class Box(Generic[T]):
    item: T

    def get(self) -> T:
        return self.item

    def me(self) -> Self:
        return self

    def inside(self) -> None:
        reveal_type(self.item)  # E: revealed type: T
        reveal_type(self.get())  # E: revealed type: T
        reveal_type(self.me())  # E: revealed type: Self@Box


# Subclasses that fix the parameter through their base.
class IntBox(Box[int]):
    pass


class StrBox(Box[str]):
    pass


def reads(a: Box[int], b: Box[str], i: IntBox, s: StrBox) -> None:
    reveal_type(a.item)  # E: revealed type: int
    reveal_type(b.item)  # E: revealed type: str
    reveal_type(a.item)  # E: revealed type: int
    reveal_type(i.item)  # E: revealed type: int
    reveal_type(s.item)  # E: revealed type: str
    reveal_type(i.get())  # E: revealed type: int
    reveal_type(s.get())  # E: revealed type: str
    reveal_type(i.me())  # E: revealed type: IntBox
    reveal_type(s.me())  # E: revealed type: StrBox


type Num = int | float


def aliases(x: Box[Num], y: Box[int | float]) -> None:
    reveal_type(x.item)  # E: revealed type: Num
    reveal_type(y.item)  # E: revealed type: float | int
    reveal_type(x.item)  # E: revealed type: Num
    reveal_type(y.get())  # E: revealed type: float | int
    reveal_type(x.get())  # E: revealed type: Num
