# Fields of a dataclass base come first in the subclass's `__init__`.
from dataclasses import dataclass


@dataclass
class Base:
    id: int


@dataclass
class Child(Base):
    name: str


def build(n: int, s: str) -> None:
    Child(n, s)
    Child(s, n)  # E: Argument `str` is not assignable to parameter `id` with type `int` # E: Argument `int` is not assignable to parameter `name` with type `str`
    Child(n)  # E: Missing argument `name`
