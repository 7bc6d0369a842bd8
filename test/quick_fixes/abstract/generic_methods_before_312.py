#@ action: Implement abstract members
#@ python: 3.11
from abc import ABC, abstractmethod
from typing import TypeVar
L = TypeVar("L", bound=int)
class Base(ABC):
    @abstractmethod
    def legacy(self, x: L) -> L: ...
class «Impl»(Base):
    y = 1
# === after
from abc import ABC, abstractmethod
from typing import TypeVar, Any
L = TypeVar("L", bound=int)
class Base(ABC):
    @abstractmethod
    def legacy(self, x: L) -> L: ...
class Impl(Base):
    y = 1

    def legacy(self, x: Any) -> Any:
        raise NotImplementedError
