# A `# type:` comment after an assignment annotates its target, as `x: T = v` would: the value
# is checked against the type, the name keeps it, and later assignments must fit it too.
from typing import Dict, List, Optional, reveal_type

names = []  # type: List[str]
reveal_type(names)  # E: revealed type: list[str]
names.append(1)  # E: Argument `Literal[1]` is not assignable to parameter `object` with type `str`

count = "zero"  # type: int  # E: `Literal['zero']` is not assignable to variable `count` with type `int`
limit = 10  # type: int
limit = "ten"  # E: `Literal['ten']` is not assignable to variable `limit` with type `int`

# Written without blanks, or followed by another comment.
spaced = {}  #type:Dict[str,int]
reveal_type(spaced)  # E: revealed type: dict[str, int]
marked = None  # type: Optional[int]  # noqa: E501
reveal_type(marked)  # E: revealed type: int | None


def in_function() -> None:
    total = 0  # type: float
    total = 1.5
    total = "x"  # E: `Literal['x']` is not assignable to variable `total` with type `float`


class Point:
    # Class attributes and attributes set through `self` alike.
    origin = None  # type: Optional[Point]

    def __init__(self) -> None:
        self.tags = {}  # type: Dict[str, Point]

    def tag(self) -> None:
        self.tags["a"] = 1  # E: Cannot set item in `dict[str, Point]`


reveal_type(Point.origin)  # E: revealed type: Point | None
reveal_type(Point().tags)  # E: revealed type: dict[str, Point]
