# Protocol classes cannot be instantiated, and only protocols may be bases of a protocol.
from typing import Protocol


class Greeter(Protocol):
    def greet(self) -> str: ...


class Concrete:
    pass


class Mixed(Greeter, Concrete, Protocol):  # E: If `Protocol` is included as a base class, all other bases must be protocols
    pass


class Impl(Greeter):
    def greet(self) -> str:
        return "hi"


def make() -> None:
    Greeter()  # E: Cannot instantiate `Greeter` because it is a protocol
    Impl()
