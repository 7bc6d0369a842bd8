# What the first parameter of a method may be annotated with.
from typing import Generic, Protocol, TypeVar

T = TypeVar("T")
U = TypeVar("U")


class Unrelated: ...


class HasName(Protocol):
    name: str


class Box(Generic[T, U]):
    name: str

    def __init__(self: "Box[T, int]") -> None: ...  # E: `__init__` method self type cannot reference class type parameter `T`

    def by_protocol(self: HasName) -> None: ...

    def unrelated(self: Unrelated) -> None: ...  # E: method self type `Unrelated` is not a superclass of class `Box`

    @classmethod
    def make(cls: int) -> None: ...  # E: method cls type `int` is not a valid `type[...]` annotation


class Fixed(Generic[T]):
    def __init__(self: "Fixed[int]") -> None: ...


class Swapped(Generic[T, U]):
    def __init__(self: "Swapped[U, T]") -> None: ...  # E: cannot reference class type parameters `U`, `T`
