# Assigning to a member that can only be read is an error, and its second line says why the
# member is read-only.
import enum
from dataclasses import dataclass
from typing import ClassVar, Final, NamedTuple


class Settings:
    limit: Final = 3
    name: Final[str]
    shared: ClassVar[int] = 0

    class Nested: ...

    def __init__(self) -> None:
        self.name = "x"


def change(s: Settings) -> None:
    # E: Cannot set field `limit`\n  This field is marked as Final, and an initial value is
    #  provided
    s.limit = 4
    # E: Cannot set field `name`\n  This field is marked as Final
    s.name = "y"
    # E: Cannot set field `shared`\n  A ClassVar may not be mutated from an instance of the class
    s.shared = 1
    # E: Cannot set field `Nested`\n  A class object initialized in the class body is considered
    #  read-only
    Settings.Nested = int


@dataclass(frozen=True)
class Point:
    x: int


Point(1).x = 2  # E: Cannot set field `x`\n  This field is a frozen dataclass member
del Point(1).x  # E: Cannot delete field `x`\n  This field is a frozen dataclass member


class Pair(NamedTuple):
    a: int


Pair(1).a = 2  # E: Cannot set field `a`\n  This field is a NamedTuple member


class Color(enum.Enum):
    RED = 1


Color.RED.value = 2  # E: Cannot set field `value`\n  An enum member's value may not be modified


class Base:
    x: int = 0


class Child(Base):
    def f(self) -> None:
        # E: Cannot set field `x`\n  A field accessed through `super()` is considered read-only
        super().x = 1
