# `enumerate` gives the element type of its iterable; `getattr` with a literal name reads the
# attribute.
from typing import reveal_type


class Config:
    name: str = "x"


def uses(xs: list[int], c: Config) -> None:
    reveal_type(enumerate(xs))  # E: revealed type: enumerate[int]
    reveal_type(enumerate(xs, 1))  # E: revealed type: enumerate[int]
    enumerate(xs, "a")  # E: Argument `Literal['a']` is not assignable to parameter `start` with type `int`
    reveal_type(enumerate(iterable=xs))  # E: revealed type: enumerate[int]
    reveal_type(getattr(c, "name"))  # E: revealed type: str
    reveal_type(getattr(c, "name", None))  # E: revealed type: str | None
