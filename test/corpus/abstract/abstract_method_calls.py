# An abstract method whose body does nothing cannot be called on an object that could not have
# implemented it: the class object itself, `super()`, or an instance of a final class. Any other
# instance may be of a subclass that implements it.
from abc import ABC, abstractmethod
from typing import final

from stubbed import StubBase


class Base(ABC):
    @abstractmethod
    def m(self) -> int: ...

    @classmethod
    @abstractmethod
    def make(cls) -> int: ...

    @abstractmethod
    def raises(self) -> int:
        raise NotImplementedError

    @abstractmethod
    def real(self) -> int:
        return NotImplemented


class Child(Base):
    def m(self) -> int:
        return super().m()  # E: Method `m` inherited from class `Base` has no implementation and cannot be accessed via `super()`


@final
class Sealed:
    @abstractmethod
    def m(self) -> int: ...

    @classmethod
    @abstractmethod
    def make(cls) -> int: ...

    def inside(self) -> None:
        self.m()  # E: Cannot call abstract method `Sealed.m`


def calls(b: Base, s: Sealed, cls: type[Sealed], stub: StubBase) -> None:
    Base.make()  # E: Cannot call abstract method `Base.make`
    b.m()
    b.raises()
    b.make()
    b.real()
    s.m()  # E: Cannot call abstract method `Sealed.m`
    s.make()  # E: Cannot call abstract method `Sealed.make`
    cls.make()  # E: Cannot call abstract method `Sealed.make`
    stub.m()
    type(stub).make()


# --- stubbed.pyi
# A stub's `...` bodies say nothing about the runtime methods.
from abc import abstractmethod
from typing import final

@final
class StubBase:
    @abstractmethod
    def m(self) -> int: ...
    @classmethod
    @abstractmethod
    def make(cls) -> int: ...
