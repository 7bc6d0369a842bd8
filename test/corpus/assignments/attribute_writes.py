# Writes to attributes are checked against the attribute's declared type; a later read sees
# what was written. `del` of an attribute checks that the attribute exists.
from typing import reveal_type


class Point:
    label: str

    def __init__(self, x: int) -> None:
        self.x = x
        self.label = "p"


def move(p: Point, s: str) -> None:
    p.x = 3
    p.x = s  # E: is not assignable to attribute `x` with type `int`
    p.label = 1  # E: is not assignable to attribute `label` with type `str`
    p.missing = 1  # E: Object of class `Point` has no attribute `missing`


def removed(p: Point) -> None:
    del p.label
    del p.nothing_here  # E: Object of class `Point` has no attribute `nothing_here`
