# An unannotated class-body assignment takes the type a base class gives the attribute as its
# expected type, so an empty display or a narrower literal still fits the base.
from typing import reveal_type


class Base:
    items: list[int] = []
    mapping: dict[str, float] = {}
    name: str | None = None


class Child(Base):
    items = []  # !E: overrides parent class
    mapping = {"a": 1}  # !E: overrides parent class
    name = "x"


reveal_type(Child.items)  # E: revealed type: list[int]
reveal_type(Child.mapping)  # E: revealed type: dict[str, float]
