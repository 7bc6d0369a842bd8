# A generic class used as a converter is first solved against the field's type; what its
# constructor then takes is what the field's `__init__` parameter accepts.
from typing import Generic, TypeVar, reveal_type

from attrs import define, field

T = TypeVar("T")


class Wrap(Generic[T]):
    def __init__(self, value: T) -> None:
        self.value = value


@define
class Holder:
    wrapped: Wrap[int] = field(converter=Wrap)


def build() -> None:
    reveal_type(Holder.__init__)  # E: revealed type: (self: Holder, wrapped: int) -> None
    Holder(1)
    Holder("a")  # E: Argument `Literal['a']` is not assignable to parameter `wrapped` with type `int`


def to_list(value: T | None) -> list[T]:
    return [] if value is None else [value]


def first_of(values: tuple[T, ...]) -> T:
    return values[0]


@define
class Bag:
    # A generic function is solved by its return type against the field's type.
    items: list[str] = field(converter=to_list)
    head: int = field(converter=first_of)


def build_bag() -> None:
    reveal_type(Bag.__init__)  # E: revealed type: (self: Bag, items: str | None, head: tuple[int, ...]) -> None
    Bag("a", (1, 2))
    Bag(None, (1,))
    Bag(1, (1,))  # E: Argument `Literal[1]` is not assignable to parameter `items` with type `str | None`
    Bag("a", ("x",))  # E: Argument `tuple[Literal['x']]` is not assignable to parameter `head` with type `tuple[int, ...]`
