class Point:
    """A point."""

    def __init__(self, x: int) -> None:
        self.x = x


# The callee of a construction shows the constructor returning the instance, and without a
# docstring of its own the class's.
Point(1)
#^ hover: x: int
#^ hover: ) -> Point
#^ hover: A point.
# A name bound to a class shows the class's docstring.
Shape = Point
Shape
#^ hover: A point.
# An enum class stands for the union of its members, in member order.
from enum import Enum


class Color(Enum):
    RED = 1
    GREEN = "g"


Color
#^ hover: (class) Color: Literal[Color.RED, Color.GREEN]


class Part:
    pass


class Crate[T]:
    def __init__(self, part: Part, item: T) -> None: ...


# A generic class shows its constructor; the links go to the classes the hovered type names,
# not to those of the constructor's parameters.
Crate
#^ hover: -> Crate[T]
#^ hover: Go to [Crate]
#^ !hover: [Part]


class Plain:
    def __init__(self, size: int) -> None: ...


# A class without type parameters shows its constructor as well, not its class object.
Plain
#^ hover: (class) Plain: def __init__(size: int) -> Plain
#^ !hover: type[Plain]
