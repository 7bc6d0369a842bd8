# Frozen dataclasses reject writes to their fields; `order=True` adds the comparison methods.
from dataclasses import dataclass
from typing import reveal_type


@dataclass(frozen=True)
class Version:
    major: int
    minor: int


@dataclass(order=True)
class Priority:
    level: int


@dataclass
class Plain:
    level: int


def use(v: Version, p: Priority, q: Priority, a: Plain, b: Plain) -> None:
    v.major = 2  # E: Cannot set field `major`
    reveal_type(p < q)  # E: revealed type: bool
    a < b  # E: `<` is not supported between `Plain` and `Plain`
