# Members read through `super()` are seen as the parent class defines them: a property gives
# its getter's value, a class method is bound to the class, and nothing read through
# `super()` can be written.
from typing import reveal_type


class Base:
    @property
    def size(self) -> int:
        return 1

    @classmethod
    def make(cls) -> "Base":
        return cls()

    @staticmethod
    def label() -> str:
        return ""

    def run(self, n: int) -> str:
        return ""


class Child(Base):
    @property
    def size(self) -> int:
        reveal_type(super().size)  # E: revealed type: int
        return super().size + 1

    @classmethod
    def make(cls) -> "Base":
        reveal_type(super().make)  # E: revealed type: () -> Base
        reveal_type(super().label())  # E: revealed type: str
        return super().make()

    def run(self, n: int) -> str:
        super().run("x")  # E: Argument `Literal['x']` is not assignable to parameter `n` with type `int`
        super().size = 2  # E: is a read-only property and cannot be set
        return super().run(n)

    def missing(self) -> None:
        super().nothing  # E: Object of class `Base` has no attribute `nothing`
