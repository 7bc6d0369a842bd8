# `attr.ib(type=...)` gives an unannotated field its type; an annotated field may not also
# pass `type`.
from typing import reveal_type

import attr


@attr.s
class Legacy:
    count = attr.ib(type=int)
    both: int = attr.ib(type=int)  # E: `both` cannot have both a type annotation and a `type` argument
    name = attr.ib(type=str, default="x")


def build(n: int) -> None:
    reveal_type(Legacy.__init__)  # E: revealed type: (self: Legacy, count: int, both: int, name: str = ...) -> None
    Legacy(count=n, both=n)
    Legacy(count="a", both=n)  # E: Argument `Literal['a']` is not assignable to parameter `count` with type `int`
    reveal_type(Legacy(1, 2).count)  # E: revealed type: int
