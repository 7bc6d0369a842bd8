#@ action: Implement abstract members
from base import Base
class «Impl»(Base):
    y = 1
# --- base.py
from abc import ABC, abstractmethod
class Base(ABC):
    @abstractmethod
    def run(self) -> int:
        """Run it once."""
# === after
from base import Base
class Impl(Base):
    y = 1

    def run(self) -> int:
        """Run it once."""
        raise NotImplementedError
