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
