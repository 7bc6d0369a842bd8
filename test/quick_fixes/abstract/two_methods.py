#@ action: Implement abstract members
from abc import ABC, abstractmethod
class Base(ABC):
    @abstractmethod
    def b(self, x: int) -> str: ...
    @abstractmethod
    def a(self) -> None:
        """Does a."""
class «Impl»(Base):
    pass
# === after
from abc import ABC, abstractmethod
class Base(ABC):
    @abstractmethod
    def b(self, x: int) -> str: ...
    @abstractmethod
    def a(self) -> None:
        """Does a."""
class Impl(Base):
    def a(self) -> None:
        """Does a."""
        raise NotImplementedError

    def b(self, x: int) -> str:
        raise NotImplementedError
