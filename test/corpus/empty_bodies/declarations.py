# A body of only `...` under a return type that does not take `None` is reported in a `.py`
# module, except where such a body is a declaration: in a protocol, under `TYPE_CHECKING`, as
# an abstract method or an overload. An `async` definition is checked against what it returns
# when awaited.
from abc import ABC, abstractmethod
from typing import TYPE_CHECKING, Protocol, overload


def number() -> int: ...  # E: Function body cannot consist only of `...` when the return type is not `None`


async def later() -> int: ...  # E: Function body cannot consist only of `...` when the return type is not `None`


def nothing() -> None: ...


def maybe() -> int | None: ...


class Shape(Protocol):
    def area(self) -> float: ...


class Base(ABC):
    @abstractmethod
    def size(self) -> int: ...


if TYPE_CHECKING:

    def declared() -> int: ...


@overload
def pick(x: int) -> int: ...
@overload
def pick(x: str) -> str: ...
def pick(x: int | str) -> int | str:
    return x


# --- stubbed.pyi
def in_stub() -> int: ...
