#@ action: Implement abstract members
#@ crlf
from abc import ABC, abstractmethod
class Base(ABC):
    @abstractmethod
    def run(self) -> None:
        """Run it.

        Twice.
        """
class «Impl»(Base):
    pass
# === after
from abc import ABC, abstractmethod
class Base(ABC):
    @abstractmethod
    def run(self) -> None:
        """Run it.

        Twice.
        """
class Impl(Base):
    def run(self) -> None:
        """Run it.

        Twice.
        """
        raise NotImplementedError
