# An attrs subclass that declares an inherited field again moves it to the end of the field
# order; frozen and mutable attrs classes do not derive from each other; `hash=True` gives a
# `__hash__` method even without `eq`.
from typing import reveal_type

import attr
from attrs import define, frozen


@define
class Base:
    x: int
    y: int = 0


@define
class Moved(Base):
    x: int = 1


@frozen
class Ice(Base):  # E: Cannot inherit frozen dataclass `Ice` from non-frozen dataclass `Base`
    pass


@attr.s(hash=True, eq=False)
class Hashed:
    x: int = attr.ib()


@define
class Unhashable:
    x: int


def use(h: Hashed, u: Unhashable) -> None:
    reveal_type(Moved.__init__)  # E: revealed type: (self: Moved, y: int = ..., x: int = ...) -> None
    reveal_type(h.__hash__)  # E: revealed type: () -> int
    reveal_type(u.__hash__)  # E: revealed type: None
