# A protocol derived from a runtime-checkable protocol is runtime-checkable itself, and a
# protocol declares its variables in its body: one that only a method assigns is refused.
from typing import Protocol, runtime_checkable


@runtime_checkable
class Closes(Protocol):
    def close(self) -> None: ...


class ClosesTwice(Closes, Protocol):
    def close_again(self) -> None: ...


class Plain(Protocol):
    def close(self) -> None: ...


class PlainToo(Plain, Protocol):
    pass


def tests(x: object) -> None:
    isinstance(x, ClosesTwice)
    isinstance(x, PlainToo)  # E: Protocol `PlainToo` is not decorated with @runtime_checkable


class Sized(Protocol):
    size: int

    def grow(self) -> None:
        self.size = 2
        self.extra = 1  # E: Protocol variables must be explicitly declared in the class body
