#@ action: Implement abstract members
#@ python: 3.12
from abc import ABC, abstractmethod
from typing import Callable, TypeVar
L = TypeVar("L")
class Base(ABC):
    @abstractmethod
    def g[T: int, U: (str, bytes), *Ts, **P](self, a: T, b: U, c: tuple[*Ts], f: Callable[P, int]) -> T: ...
    @abstractmethod
    def h[T = int](self, a: T) -> T: ...
    @abstractmethod
    def legacy(self, x: L) -> L: ...
class «Impl»(Base):
    y = 1
# === after
from abc import ABC, abstractmethod
from typing import Callable, TypeVar, Any
L = TypeVar("L")
class Base(ABC):
    @abstractmethod
    def g[T: int, U: (str, bytes), *Ts, **P](self, a: T, b: U, c: tuple[*Ts], f: Callable[P, int]) -> T: ...
    @abstractmethod
    def h[T = int](self, a: T) -> T: ...
    @abstractmethod
    def legacy(self, x: L) -> L: ...
class Impl(Base):
    y = 1

    def g[T: int, U: (str, bytes), *Ts, **P](self, a: T, b: U, c: tuple[*Ts], f: Callable[P, int]) -> T:
        raise NotImplementedError

    def h(self, a: Any) -> Any:
        raise NotImplementedError

    def legacy[L](self, x: L) -> L:
        raise NotImplementedError
