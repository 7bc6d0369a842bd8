# A TypedDict class used as a callable makes its TypedDict from keyword arguments (or one
# mapping of it), so a callback's type variable is solved to the TypedDict and a callable type
# it does not fit is refused.
from functools import partial
from typing import Callable, Generic, TypeVar, TypedDict, reveal_type

T = TypeVar("T")


class Point(TypedDict):
    x: int
    y: int


class Box(TypedDict, Generic[T]):
    item: T


def make(factory: Callable[..., T]) -> T: ...


reveal_type(make(Point))  # E: revealed type: Point
reveal_type(partial(Point, x=1))  # E: revealed type: partial[Point]
ints: Callable[..., int] = Point  # E: is not assignable
keywords: Callable[[int], Point] = Point  # E: is not assignable


def class_objects(p: type[Point], b: type[Box[str]]) -> None:
    reveal_type(make(p))  # E: revealed type: Point
    reveal_type(make(b))  # E: revealed type: Box[str]
