# A positional argument is checked against the bounds of the field at its place in the
# synthesized `__init__`: a field without bounds still holds its place.
from pydantic import Field
from pydantic.dataclasses import dataclass


@dataclass
class Point:
    label: str
    x: int = Field(gt=0)
    y: int = Field(ge=0)


Point("a", 1, 0)
Point("a", -1, 0)  # E: Argument value `Literal[-1]` violates Pydantic `gt` constraint `Literal[0]` for field `x`
Point("a", 1, -1)  # E: Argument value `Literal[-1]` violates Pydantic `ge` constraint `Literal[0]` for field `y`
Point("a", y=-2, x=1)  # E: Argument value `Literal[-2]` violates Pydantic `ge` constraint `Literal[0]` for field `y`
