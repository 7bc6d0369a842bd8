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
