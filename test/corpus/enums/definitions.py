# Rules for the body of an enum class.
from enum import Enum


class Shape(Enum):
    CIRCLE = 1
    SQUARE: int = 2  # E: Enum member `SQUARE` may not be annotated directly


class Extended(Shape):  # E: Cannot extend final class `Shape`
    TRIANGLE = 3
