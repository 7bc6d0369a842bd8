#@ action: Implement abstract members
from abc import ABC, abstractmethod
class Base(ABC):
    @abstractmethod
    async def run(self, n: int = 3) -> None:
        """Run it.

        Twice, with:
            an indented line.
        """
    @abstractmethod
    def one_line(self) -> None: """Kept as written."""
class «Impl»(Base):
    y = 1
# === after
from abc import ABC, abstractmethod
class Base(ABC):
    @abstractmethod
    async def run(self, n: int = 3) -> None:
        """Run it.

        Twice, with:
            an indented line.
        """
    @abstractmethod
    def one_line(self) -> None: """Kept as written."""
class Impl(Base):
    y = 1

    def one_line(self) -> None:
        """Kept as written."""
        raise NotImplementedError

    async def run(self, n: int = 3) -> None:
        """Run it.

        Twice, with:
            an indented line.
        """
        raise NotImplementedError
