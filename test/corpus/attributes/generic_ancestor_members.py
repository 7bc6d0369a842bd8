# Members of generic ancestors read through specialised subclasses: each read sees the member
# with the arguments its own receiver gives the ancestor that defines it, with overrides at
# several levels of the chain, and reads of the same member through other receivers in
# between do not change what a later read sees.
from typing import Self, reveal_type


class Base[T]:
    item: T

    def get(self) -> T:
        return self.item

    def pair(self) -> tuple[T, T]:
        return (self.item, self.item)

    def put(self, value: T) -> None:
        self.item = value

    def me(self) -> Self:
        return self


# Overrides `get` in the middle; `item`, `pair` and `put` come from `Base[list[U]]`.
class Mid[U](Base[list[U]]):
    def get(self) -> list[U]:
        return self.item

    def first(self) -> U:
        return self.item[0]


# Overrides `pair` at the leaf; `get` comes from `Mid[int]`.
class Leaf(Mid[int]):
    def pair(self) -> tuple[list[int], list[int]]:
        return ([], [])


class Other(Mid[str]):
    pass


class Deeper(Leaf):
    pass


def reads(leaf: Leaf, other: Other, deeper: Deeper, mid: Mid[bytes], base: Base[float]) -> None:
    reveal_type(leaf.item)  # E: revealed type: list[int]
    reveal_type(other.item)  # E: revealed type: list[str]
    reveal_type(deeper.item)  # E: revealed type: list[int]
    reveal_type(mid.item)  # E: revealed type: list[bytes]
    reveal_type(base.item)  # E: revealed type: float
    reveal_type(leaf.item)  # E: revealed type: list[int]
    reveal_type(leaf.get())  # E: revealed type: list[int]
    reveal_type(other.get())  # E: revealed type: list[str]
    reveal_type(deeper.get())  # E: revealed type: list[int]
    reveal_type(base.get())  # E: revealed type: float
    reveal_type(leaf.pair())  # E: revealed type: tuple[list[int], list[int]]
    reveal_type(other.pair())  # E: revealed type: tuple[list[str], list[str]]
    reveal_type(deeper.pair())  # E: revealed type: tuple[list[int], list[int]]
    reveal_type(mid.pair())  # E: revealed type: tuple[list[bytes], list[bytes]]
    reveal_type(other.first())  # E: revealed type: str
    reveal_type(deeper.first())  # E: revealed type: int
    reveal_type(leaf.me())  # E: revealed type: Leaf
    reveal_type(other.me())  # E: revealed type: Other
    reveal_type(deeper.me())  # E: revealed type: Deeper
    reveal_type(leaf.put)  # E: revealed type: (value: list[int]) -> None
    reveal_type(other.put)  # E: revealed type: (value: list[str]) -> None
    leaf.put([1])
    other.put(["a"])
    deeper.put(["a"])  # E: Argument `list[str]` is not assignable to parameter `value` with type `list[int]` in function `Base.put`
    other.put([1])  # E: Argument `list[int]` is not assignable to parameter `value` with type `list[str]` in function `Base.put`


def class_reads() -> None:
    reveal_type(Leaf.get)  # E: revealed type: (self: Leaf) -> list[int]
    reveal_type(Other.pair)  # E: revealed type: (self: Other) -> tuple[list[str], list[str]]
