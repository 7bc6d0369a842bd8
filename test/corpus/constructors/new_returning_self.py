# A `__new__` that returns `Self` makes the class it is called on, also when the class is
# used as a callable: the class's type parameters are solved from the arguments.
from typing import Callable, Generic, Self, TypeVar, reveal_type

T = TypeVar("T")


class Plain:
    def __new__(cls, x: int) -> Self:
        return object.__new__(cls)


class Box(Generic[T]):
    def __new__(cls, item: T) -> Self:
        return object.__new__(cls)


def build(factory: Callable[[int], T]) -> T: ...


reveal_type(Plain(1))  # E: revealed type: Plain
reveal_type(Box("a"))  # E: revealed type: Box[str]
reveal_type(build(Plain))  # E: revealed type: Plain
reveal_type(build(Box))  # E: revealed type: Box[int]
Plain("a")  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int`
