# A field specifier shared by several names (`x = y = attr.ib()`), or placed in a display of
# names (`a, b = attr.ib(), 1`), declares a field for each name it is assigned to, in order.
from typing import reveal_type

import attr


@attr.s
class Chained:
    first = attr.ib(type=int)
    x = y = attr.ib(type=str)


@attr.s
class Unpacked:
    a, b = attr.ib(type=int), 1
    c, d = attr.ib(type="str"), attr.ib(type=bytes)


@attr.s
class NoSpecifier:
    p = q = 1
    r, s = 1, 2


reveal_type(Chained.__init__)  # E: revealed type: (self: Chained, first: int, x: str, y: str) -> None
reveal_type(Chained(1, "a", "b").y)  # E: revealed type: str
Chained(1, "a")  # E: Missing argument `y`
reveal_type(Unpacked.__init__)  # E: revealed type: (self: Unpacked, a: int, c: str, d: bytes) -> None
reveal_type(Unpacked(1, "c", b"d").b)  # E: revealed type: int
reveal_type(NoSpecifier.__init__)  # E: revealed type: (self: NoSpecifier) -> None
