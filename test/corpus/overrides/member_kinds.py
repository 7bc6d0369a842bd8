# What a member is, beyond its type, must survive an override: a ClassVar stays a ClassVar, an
# instance variable stays one, a static or class method is not replaced by an instance method,
# and a final member is not replaced at all.
from typing import ClassVar, Final, NamedTuple, final


class Base:
    shared: ClassVar[int] = 0
    per_instance: int = 0
    limit: Final[int] = 10

    @staticmethod
    def make() -> int:
        return 0

    @classmethod
    def build(cls) -> int:
        return 0

    @final
    def locked(self) -> None: ...


class Child(Base):
    shared: int = 1  # E: Instance variable `Child.shared` overrides ClassVar of the same name in parent class `Base`
    per_instance: ClassVar[int] = 1  # E: ClassVar `Child.per_instance` overrides instance variable of the same name in parent class `Base`
    limit = 20  # E: `limit` is declared as final in parent class `Base`

    def make(self) -> int:  # E: Instance method `Child.make` overrides static method of the same name in parent class `Base`
        return 1

    def build(self) -> int:  # E: Instance method `Child.build` overrides class method of the same name in parent class `Base`
        return 1

    def locked(self) -> None: ...  # E: `locked` is declared as final in parent class `Base`


# Unannotated members are not declarations: they take what the parent declares.
class Loose(Base):
    shared = 2
    per_instance = 3


class Point(NamedTuple):
    x: int
    y: int


class Moved(Point):
    x: int = 1  # E: Cannot override named tuple element `x`
