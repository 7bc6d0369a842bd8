"""Receivers whose type is inferred, never annotated."""
from dataclasses import dataclass
from typing import NamedTuple, Optional, Self

from app.base import Base, Box


class Point(NamedTuple):
    x: int
    y: int

    def norm(self) -> int:
        return self.x + self.y


@dataclass
class Pair:
    left: int
    right: Optional[int] = None

    def total(self) -> int:
        if self.right is None:
            return self.left
        return self.left + self.right

    def swapped(self) -> Self:
        return type(self)(self.right or 0, self.left)


class Counter(Base):
    def __init__(self, label: str, step: int) -> None:
        super().__init__(label)
        self.step = step
        if step > 1:
            self.big = True

    def run(self) -> str:
        self.bump().bump()
        for _ in range(self.limit):
            self._count += self.step
        inner = lambda: self.count
        def nested() -> int:
            return self.step * self.count
        return f"{self.label} {inner()} {nested()} {self.big}"

    @classmethod
    def make(cls) -> "Counter":
        return cls("made", cls.limit)


class Holder(Box[int]):
    def double(self) -> int:
        return self.get() * 2 + self.item
