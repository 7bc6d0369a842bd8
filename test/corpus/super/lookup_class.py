# The lookup of `super()` starts after the class it names in the method resolution order of
# the bound object.
from typing import Generic, TypeVar, reveal_type

T = TypeVar("T")


class A:
    def name(self) -> str:
        return "a"


class B(A):
    def name(self) -> str:
        return "b"


class C(B):
    def name(self) -> str:
        reveal_type(super().name())  # E: revealed type: str
        reveal_type(super(B, self).name())  # E: revealed type: str
        return "c"

    @classmethod
    def make(cls) -> None:
        reveal_type(super().name)  # E: revealed type: (self: Self@C) -> str


class Box(Generic[T]):
    def get(self) -> T: ...


class IntBox(Box[int]):
    def get(self) -> int:
        reveal_type(super().get())  # E: revealed type: int
        return 0


def outside(c: C) -> None:
    reveal_type(super(A, c).__init__)  # E: revealed type: () -> None
    super(C, 1)  # E: Expected second argument to `super` to be a class object or instance, got `Literal[1]`
