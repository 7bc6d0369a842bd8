#@ refuse: Implement abstract members
from abc import ABC, abstractmethod
class Base(ABC):
    @abstractmethod
    def a(self) -> None: ...
class Impl(Base):
    x = «1»
