# A converter typed `Callable[Concatenate[X, ...], R]` takes one argument when X is its only
# leading parameter, and the field's `__init__` parameter accepts X; with more leading
# parameters it cannot be called with one value.
from typing import Callable, Concatenate, reveal_type

from attrs import define, field


def one_leading() -> Callable[Concatenate[str, ...], int]: ...
def two_leading() -> Callable[Concatenate[str, bytes, ...], int]: ...
def solved[**P](f: Callable[P, int]) -> Callable[Concatenate[str, P], int]: ...
def base() -> int: ...


@define
class Fields:
    a: int = field(converter=one_leading())
    b: int = field(converter=two_leading())
    c: int = field(converter=solved(base))


def build() -> None:
    reveal_type(Fields.__init__)  # E: revealed type: (self: Fields, a: str, b: Unknown, c: str) -> None
    Fields("a", 1, "c")
    Fields(1, 1, "c")  # E: Argument `Literal[1]` is not assignable to parameter `a` with type `str`
