# A subclass of a fixed-length tuple is indexed by its element types, unless it writes its own
# `__getitem__`: then indexing goes through that method, on the class and on `Self` alike.
from typing import Self, SupportsIndex, overload, reveal_type


class Pair(tuple[int, str]):
    pass


class Keyed(tuple[int, str]):
    @overload
    def __getitem__(self, key: SupportsIndex, /) -> bool: ...
    @overload
    def __getitem__(self, key: slice, /) -> tuple[bool, ...]: ...
    def __getitem__(self, key: SupportsIndex | slice, /) -> bool | tuple[bool, ...]:
        return True

    def first(self: Self) -> None:
        reveal_type(self[0])  # E: revealed type: bool


class Derived(Keyed):
    pass


def use(p: Pair, k: Keyed, d: Derived) -> None:
    reveal_type(p[0])  # E: revealed type: int
    reveal_type(p[1])  # E: revealed type: str
    p[2]  # E: Index 2 out of range for tuple with 2 elements
    reveal_type(k[0])  # E: revealed type: bool
    reveal_type(k[5])  # E: revealed type: bool
    reveal_type(k[0:1])  # E: revealed type: tuple[bool, ...]
    reveal_type(d[1])  # E: revealed type: bool
