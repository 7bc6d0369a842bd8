# `del obj.attr` is refused for a member that may not be deleted: a `Final` one, a named
# tuple's field; other members may be deleted.
from typing import Final, NamedTuple


class Config:
    limit: Final[int] = 1
    size: int = 2

    def __init__(self) -> None:
        self.name = "x"


class Point(NamedTuple):
    x: int


def remove(c: Config, p: Point) -> None:
    del c.limit  # E: Cannot delete field `limit`
    del c.size
    del c.name
    del p.x  # E: Cannot delete field `x`
