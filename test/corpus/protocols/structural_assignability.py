# A class matches a protocol when it has every member of the protocol with a compatible
# type; it does not need to inherit from it.
from typing import Protocol


class SupportsClose(Protocol):
    def close(self) -> None: ...


class Named(Protocol):
    name: str


class File:
    def close(self) -> None:
        pass


class Socket:
    def close(self, force: bool) -> None:
        pass


class Person:
    def __init__(self, name: str) -> None:
        self.name = name


class Robot:
    def __init__(self, name: int) -> None:
        self.name = name


def shutdown(resource: SupportsClose) -> None:
    resource.close()


def use(f: File, s: Socket, p: Person, r: Robot, text: str) -> None:
    shutdown(f)
    shutdown(s)  # E: Argument `Socket` is not assignable to parameter `resource` with type `SupportsClose`
    shutdown(text)  # E: Argument `str` is not assignable to parameter `resource` with type `SupportsClose`
    a: Named = p
    b: Named = r  # E: `Robot` is not assignable to variable `b` with type `Named`
