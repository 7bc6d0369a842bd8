# Definitions the other files of this folder import: each file is a module of the package
# `engine`, and what one module infers is what the modules that import it see.
from typing import Generic, TypeVar

T = TypeVar("T")


def answer() -> int:
    return 42


def inferred():
    return "text"


class Box(Generic[T]):
    def __init__(self, value: T) -> None:
        self.value = value

    def get(self) -> T:
        return self.value


LIMIT: int = 10
names = ["a", "b"]
