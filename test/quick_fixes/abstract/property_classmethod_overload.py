#@ action: Implement abstract members
from abc import ABC, abstractmethod
from typing import overload
class Base(ABC):
    @property
    @abstractmethod
    def p(self) -> int: ...
    @p.setter
    @abstractmethod
    def p(self, v: int) -> None: ...
    @classmethod
    @abstractmethod
    def c(cls) -> str: ...
    @overload
    @abstractmethod
    def o(self, x: int) -> int: ...
    @overload
    @abstractmethod
    def o(self, x: str) -> str: ...
    @abstractmethod
    def o(self, x): ...
class «Impl»(Base):
    pass
# === after
from abc import ABC, abstractmethod
from typing import overload, Any
class Base(ABC):
    @property
    @abstractmethod
    def p(self) -> int: ...
    @p.setter
    @abstractmethod
    def p(self, v: int) -> None: ...
    @classmethod
    @abstractmethod
    def c(cls) -> str: ...
    @overload
    @abstractmethod
    def o(self, x: int) -> int: ...
    @overload
    @abstractmethod
    def o(self, x: str) -> str: ...
    @abstractmethod
    def o(self, x): ...
class Impl(Base):
    @classmethod
    def c(cls) -> str:
        raise NotImplementedError

    @overload
    def o(self, x: int) -> int:
        ...

    @overload
    def o(self, x: str) -> str:
        ...

    def o(self, *args, **kwargs) -> Any:
        raise NotImplementedError

    @property
    def p(self) -> int:
        raise NotImplementedError

    @p.setter
    def p(self, v: int) -> None:
        raise NotImplementedError
