# Two modules that import each other: each sees the other's definitions, whichever of them
# is analysed first.
from typing import reveal_type

from engine import cycle_b


def from_a() -> int:
    return 1


def uses_b() -> str:
    return cycle_b.from_b()


reveal_type(cycle_b.from_b())  # E: revealed type: str
reveal_type(cycle_b.uses_a())  # E: revealed type: int
