# A class object narrowed from `type[T]` to a subclass constructs that subclass, and the
# instance is still a `T`.
from typing import reveal_type


class Base:
    pass


class Leaf(Base):
    def __init__(self, x: int) -> None:
        pass


def unrestricted[T](cls: type[T]) -> T:
    if issubclass(cls, Leaf):
        reveal_type(cls(1))  # E: revealed type: Leaf & T
        cls("s")  # E: No intersection member accepts this call\n    type[Leaf]\n  Argument `Literal['s']` is not assignable to parameter `x`
        return cls(1)
    return cls()


def bounded[T: Base](cls: type[T]) -> T:
    if issubclass(cls, Leaf):
        made = cls(1)
        reveal_type(made)  # E: revealed type: Leaf & T
        return made
    return cls()

