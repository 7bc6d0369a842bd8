# Classes inheriting an untyped `__new__(cls, *args, **kwargs)` from another module are built
# through their own `__init__`, whether the call sits at the top of a module or inside
# functions whose inferred returns depend on each other (answered together, as one cycle).
from typing import Generic, TypeVar, reveal_type

from shapes import Base, Circle, Square

T = TypeVar("T")


class Boxed(Base, Generic[T]):
    def __init__(self, item: T) -> None: ...


def ping(n):
    if n:
        return pong(n - 1)
    c = Circle(1.0)
    reveal_type(c)  # E: revealed type: Circle
    Circle("wide")  # E: Argument `Literal['wide']` is not assignable to parameter `radius` with type `float`
    return Square(2, 3).side


def pong(n):
    if n:
        return ping(n - 1)
    reveal_type(Circle(2.0).radius)  # E: revealed type: float
    Square(1)  # E: Missing argument `other`
    return Boxed(Circle(3.0))


reveal_type(Circle(1.0))  # E: revealed type: Circle
reveal_type(ping(3))  # E: revealed type: Boxed[Circle] | int
reveal_type(pong(3))  # E: revealed type: Boxed[Circle] | int
reveal_type(Boxed(1))  # E: revealed type: Boxed[int]
Circle()  # E: Missing argument `radius`

# --- shapes.py
class Base:
    def __new__(cls, *args, **kwargs):
        return super().__new__(cls)


class Circle(Base):
    def __init__(self, radius: float) -> None:
        self.radius = radius


class Square(Base):
    def __init__(self, side: int, other: int) -> None:
        self.side = side
