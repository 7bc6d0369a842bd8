# A class object compared with a callback protocol is called through its constructor, as it is
# when a `Callable` is wanted: its parameters must take what `__call__` passes, and the class's
# own type parameters are solved by the comparison, never left in the result.
import asyncio
from typing import Any, Generic, Protocol, TypeVar, reveal_type

T = TypeVar("T")
R_co = TypeVar("R_co", covariant=True)


class Box(Generic[T]):
    def __init__(self, x: T) -> None: ...


class Named:
    def __init__(self, name: str) -> None: ...


class FromInt(Protocol[R_co]):
    def __call__(self, x: int, /) -> R_co: ...


class FromAny(Protocol[R_co]):
    def __call__(self, x: Any, /) -> R_co: ...


def build(factory: FromInt[R_co]) -> R_co: ...
def build_any(factory: FromAny[R_co]) -> R_co: ...


def classes(box: type[Box[str]]) -> None:
    reveal_type(build(Box))  # E: revealed type: Box[int]
    reveal_type(build_any(Box))  # E: revealed type: Box[Any]
    reveal_type(build_any(Named))  # E: revealed type: Named
    build(Named)  # E: Argument `type[Named]` is not assignable to parameter `factory` with type `FromInt[@_]`
    build(box)  # E: Argument `type[Box[str]]` is not assignable to parameter `factory` with type `FromInt[@_]`


reveal_type(asyncio.create_eager_task_factory(asyncio.Task))  # E: revealed type: _EagerTaskFactoryType[Task[Any]]
