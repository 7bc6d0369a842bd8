# What a class header may say: its bases must be classes, a protocol may only extend
# protocols, and `@runtime_checkable` only applies to protocols.
from typing import Protocol, runtime_checkable


class Base:
    pass


class FromCall(Base, 1):  # E: Invalid expression form for base class: `1`
    pass


class Readable(Protocol):
    def read(self) -> bytes: ...


class Mixed(Readable, Base, Protocol):  # E: all other bases must be protocols
    pass


@runtime_checkable  # E: @runtime_checkable can only be applied to Protocol classes
class NotAProtocol:
    pass


@runtime_checkable
class Checkable(Protocol):
    def close(self) -> None: ...
