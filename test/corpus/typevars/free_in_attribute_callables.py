# A type variable that no scope binds makes the callable type it appears in generic, in the
# annotation of an attribute (in the class body or on `self`) as in that of a name: the call
# solves it from its arguments. A class's own type parameter stays the class's.
from typing import Callable, Generic, TypeVar, reveal_type

F = TypeVar("F")
G = TypeVar("G")
T = TypeVar("T")


def identity(x: F) -> F:
    return x


class Registry:
    handler: Callable[[F], F] = identity

    def __init__(self) -> None:
        self.convert: Callable[[F], F] = identity
        self.produce: Callable[[F], G] = identity  # E: is not assignable to attribute `produce`

    def run(self, x: int) -> int:
        reveal_type(self.convert(x))  # E: revealed type: int
        reveal_type(self.handler("s"))  # E: revealed type: str
        return self.convert(x)


class Box(Generic[T]):
    make: Callable[[T], list[T]]

    def use(self, v: T) -> list[T]:
        return self.make(v)


def boxed(b: Box[int]) -> None:
    reveal_type(b.make(1))  # E: revealed type: list[int]
    b.make("s")  # E: Argument `Literal['s']` is not assignable to parameter with type `int`
