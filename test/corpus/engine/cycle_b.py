# The other half of the cycle of cycle_a.py.
from typing import reveal_type

from engine import cycle_a


def from_b() -> str:
    return "b"


def uses_a():
    return cycle_a.from_a()


reveal_type(cycle_a.uses_b())  # E: revealed type: str
reveal_type(uses_a())  # E: revealed type: int
