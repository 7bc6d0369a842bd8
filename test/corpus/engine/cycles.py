# Two modules that import each other: each sees the other's definitions, whichever of them
# is analysed first.
from typing import reveal_type

import cycle_a
import cycle_b

reveal_type(cycle_a.uses_b())  # E: revealed type: str
reveal_type(cycle_b.uses_a())  # E: revealed type: int

# --- cycle_a.py
from typing import reveal_type

import cycle_b


def from_a() -> int:
    return 1


def uses_b() -> str:
    return cycle_b.from_b()


reveal_type(cycle_b.from_b())  # E: revealed type: str
reveal_type(cycle_b.uses_a())  # E: revealed type: int

# --- cycle_b.py
from typing import reveal_type

import cycle_a


def from_b() -> str:
    return "b"


def uses_a():
    return cycle_a.from_a()


reveal_type(cycle_a.uses_b())  # E: revealed type: str
reveal_type(uses_a())  # E: revealed type: int
