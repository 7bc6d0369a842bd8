# Rules for enum classes: what their bodies may declare, which may be extended, and that they
# take no type parameters.
from enum import Enum
from typing import reveal_type


class Shape(Enum):
    CIRCLE = 1
    SQUARE: int = 2  # E: Enum member `SQUARE` may not be annotated directly


class Extended(Shape):  # E: Cannot extend final class `Shape`
    TRIANGLE = 3


# An enum without members may be extended, and the subclass is an enum too.
class Base(Enum):
    def describe(self) -> str:
        return self.name


class Derived(Base):
    ONE = 1


def derived_members() -> None:
    reveal_type(Derived.ONE)  # E: revealed type: Literal[Derived.ONE]


class Generic[T](Enum):  # E: Enums may not be generic
    A = 1
