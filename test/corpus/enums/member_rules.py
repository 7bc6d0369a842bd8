# Enum members: names bound in the class body become members (not private, dunder or sunder
# names, nor methods); a member may not be annotated; a generic class cannot be an enum; an
# enum with members cannot be subclassed.
from enum import Enum


class Color(Enum):
    RED = 1
    GREEN: int = 2  # E: Enum member `GREEN` may not be annotated directly
    _ignore_ = ["x"]

    def describe(self) -> str:
        return self.name


class Shade(Color):  # E: Cannot extend final class `Color`
    pass


class Empty(Enum):
    pass


class Filled(Empty):
    A = 1
