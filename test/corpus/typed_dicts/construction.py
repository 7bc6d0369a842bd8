# A dict display or a call of the TypedDict class builds a TypedDict value; required keys
# must be present and no unknown key may appear.
from typing import NotRequired, TypedDict


class Point(TypedDict):
    x: int
    y: int
    label: NotRequired[str]


def build(n: int, s: str) -> None:
    a: Point = {"x": n, "y": n}
    b: Point = {"x": n, "y": n, "label": s}
    c: Point = {"x": n}  # E: Missing required key `y` for TypedDict `Point`
    d: Point = {"x": n, "y": n, "z": n}  # E: Key `z` is not defined in TypedDict `Point`
    e: Point = {"x": s, "y": n}  # E: `str` is not assignable to TypedDict key `x` with type `int`
    f = Point(x=n, y=n)
    g = Point(x=n)  # E: No matching overload found for function `Point.__init__`
