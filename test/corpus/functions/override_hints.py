# An `@override` method's unannotated parameters take the types of the method it overrides,
# seen from the subclass.
from typing import Generic, TypeVar, reveal_type

from typing_extensions import override

T = TypeVar("T")


class Base(Generic[T]):
    def f(self, x: int, y: T, *args: str, k: bytes, **kw: float) -> None: ...
    @classmethod
    def c(cls, x: int) -> None: ...
    @staticmethod
    def s(x: int) -> None: ...


class Child(Base[str]):
    @override
    def f(self, x, y, *args, k, **kw) -> None:
        reveal_type(x)  # E: revealed type: int
        reveal_type(y)  # E: revealed type: str
        reveal_type(args)  # E: revealed type: tuple[str, ...]
        reveal_type(k)  # E: revealed type: bytes
        reveal_type(kw)  # E: revealed type: dict[str, float]

    # A class method overridden by an instance method gives no hints.
    @override
    def c(self, x) -> None:  # E: overrides class method of the same name
        reveal_type(x)  # E: revealed type: Unknown

    @override
    @staticmethod
    def s(x) -> None:
        reveal_type(x)  # E: revealed type: int


class Plain(Base[str]):
    # Without `@override` nothing is taken from the base.
    def f(self, x, y, *args, k, **kw) -> None:
        reveal_type(x)  # E: revealed type: Unknown


def calls() -> None:
    Child().f(1, "a", k=b"")
    Child().f("no", "a", k=b"")  # E: Argument `Literal['no']` is not assignable to parameter `x` with type `int`
