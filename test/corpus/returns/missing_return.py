# A function declared to return a value must not reach its end, except where the body is a
# placeholder (protocol members, abstract methods, `...`), only raises, or is a generator.
from abc import ABC, abstractmethod
from typing import Iterator, Protocol


def only_raises() -> int:  # !E: missing an explicit
    raise ValueError("no value")


def placeholder() -> int:  # !E: missing an explicit
    ...


def generator() -> Iterator[int]:  # !E: missing an explicit
    yield 1


class Reader(Protocol):
    def read(self) -> str:  # !E: missing an explicit
        ...

    def peek(self) -> str:  # !E: missing an explicit
        pass


class Shape(ABC):
    @abstractmethod
    def area(self) -> float:  # !E: missing an explicit
        pass


def forgets(flag: bool) -> int:  # E: Function declared to return `int`, but one or more paths are missing an explicit `return`
    if flag:
        return 1


class Manager:
    # A concrete method whose body is `pass` returns None.
    def __enter__(self) -> int:  # E: Function declared to return `int` but is missing an explicit `return`
        pass

    def __exit__(self, *args: object) -> None:
        pass
