# One member read through several receivers in a row: each read sees the member with `Self`
# and the class's parameters of its own receiver, never those of the read before it, and a
# type argument written through an alias keeps its alias name.
from typing import Generic, Self, TypeVar, overload, reveal_type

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


# `Self` in a default, in each signature of an overload and in a generic method: each read
# sees its own receiver, whichever receiver read the member before it.
class Chain:
    def link(self, other: Self | None = None, *rest: Self) -> Self:
        return self

    @overload
    def pick(self, x: int) -> Self: ...
    @overload
    def pick(self, x: str) -> list[Self]: ...
    def pick(self, x: int | str) -> Self | list[Self]:
        return self

    def pair[U](self, x: U, other: Self) -> tuple[U, Self]:
        return (x, other)


class SubChain(Chain):
    pass


reveal_type(SubChain().link)  # E: revealed type: (other: SubChain | None = None, *rest: SubChain) -> SubChain
reveal_type(Chain().link)  # E: revealed type: (other: Chain | None = None, *rest: Chain) -> Chain
reveal_type(SubChain().link)  # E: revealed type: (other: SubChain | None = None, *rest: SubChain) -> SubChain
reveal_type(SubChain().pick(1))  # E: revealed type: SubChain
reveal_type(Chain().pick("a"))  # E: revealed type: list[Chain]
reveal_type(SubChain().pick("a"))  # E: revealed type: list[SubChain]
reveal_type(SubChain().pick)  # E: revealed type: Overload[ (x: int) -> SubChain (x: str) -> list[SubChain] ]
reveal_type(SubChain().pair(1, SubChain()))  # E: revealed type: tuple[int, SubChain]
reveal_type(Chain().pair)  # E: revealed type: [U](x: U, other: Chain) -> tuple[U, Chain]
reveal_type(SubChain().pair)  # E: revealed type: [U](x: U, other: SubChain) -> tuple[U, SubChain]
SubChain().link(Chain())  # E: Argument `Chain` is not assignable to parameter `other` with type `SubChain | None`
SubChain().link(SubChain(), SubChain(), Chain())  # E: Argument `Chain` is not assignable to parameter `*rest` with type `SubChain`
