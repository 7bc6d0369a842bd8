# A class that leaves abstract members unimplemented without being declared abstract (an
# `ABC` base of its own, or `metaclass=ABCMeta`) is reported, listing the members in inherited
# order, then its own. A protocol is abstract by nature and never reported.
from abc import ABC, ABCMeta, abstractmethod
from typing import ClassVar, Protocol


class Shape(ABC):
    @abstractmethod
    def area(self) -> float: ...

    @abstractmethod
    def name(self) -> str: ...


class Square(Shape):
    def area(self) -> float:
        return 1.0

    def name(self) -> str:
        return "square"


class Partial(Shape):  # E: Class `Partial` has unimplemented abstract members: `area`, `name`, `corners`
    @abstractmethod
    def corners(self) -> int: ...


class HalfDone(Shape):  # E: Class `HalfDone` has unimplemented abstract members: `name`
    def area(self) -> float:
        return 2.0


class StillAbstract(Shape, ABC):
    pass


class ByMetaclass(Shape, metaclass=ABCMeta):
    pass


# An own abstract method counts only in a class that is abstract already.
class NotAbstract:
    @abstractmethod
    def run(self) -> None: ...


class Sized(Protocol):
    limit: ClassVar[int]

    @abstractmethod
    def size(self) -> int: ...


class Box(Sized):  # E: Class `Box` has unimplemented abstract members: `limit`, `size`
    pass


class FullBox(Sized):
    limit: ClassVar[int] = 3

    def size(self) -> int:
        return 1
