# A test on a literal field of an object narrows the object to the members whose field can
# have that value.
from dataclasses import dataclass
from typing import Literal, reveal_type


@dataclass
class Circle:
    kind: Literal["circle"]
    radius: float


@dataclass
class Rect:
    kind: Literal["rect"]
    width: float


def area(s: Circle | Rect) -> None:
    if s.kind == "circle":
        reveal_type(s.radius)  # E: revealed type: float
    else:
        reveal_type(s.width)  # E: revealed type: float
