#@ action: Implement abstract members
#@ python: 3.12
from abc import ABC, abstractmethod
from typing import Generic, TypeVar
T = TypeVar("T")
class Base(ABC):
    @abstractmethod
    def m[T](self, x: T) -> T: ...
    @abstractmethod
    def n[U](self, x: U) -> U: ...
class «Impl»[T](Base):
    y = 1
class Legacy(Base, Generic[T]):
    y = 1
# === after
from abc import ABC, abstractmethod
from typing import Generic, TypeVar, Any
T = TypeVar("T")
class Base(ABC):
    @abstractmethod
    def m[T](self, x: T) -> T: ...
    @abstractmethod
    def n[U](self, x: U) -> U: ...
class Impl[T](Base):
    y = 1

    def m(self, x: Any) -> Any:
        raise NotImplementedError

    def n[U](self, x: U) -> U:
        raise NotImplementedError
class Legacy(Base, Generic[T]):
    y = 1
