# A name in `__slots__` that the class's own methods read before anything assigns it (a linked
# list's links, set from outside the class) is a member on `self` as it is on an instance.
from typing import reveal_type


class Link:
    __slots__ = ("key", "next", "prev")

    def __init__(self, key: int) -> None:
        self.key = key

    def unlink(self) -> None:
        nxt = self.next
        reveal_type(nxt)  # E: revealed type: Unknown
        self.prev.next = nxt
        reveal_type(self.key)  # E: revealed type: int
        self.missing  # E: Object of class `Link` has no attribute `missing`


class Child(Link):
    __slots__ = ("extra",)

    def walk(self) -> None:
        reveal_type(self.next)  # E: revealed type: Unknown
        reveal_type(self.extra)  # E: revealed type: Unknown
        self.other  # E: Object of class `Child` has no attribute `other`
