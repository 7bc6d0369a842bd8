#@ action: Implement abstract members
#@ python: 3.12
from abc import ABC, abstractmethod
class Base(ABC):
    @abstractmethod
    def m[**P](self, x: int, *args: P.args, **kwargs: P.kwargs) -> None: ...
class «Impl»(Base):
    y = 1
# === after
from abc import ABC, abstractmethod
class Base(ABC):
    @abstractmethod
    def m[**P](self, x: int, *args: P.args, **kwargs: P.kwargs) -> None: ...
class Impl(Base):
    y = 1

    def m[**P](self, x: int, *args: P.args, **kwargs: P.kwargs) -> None:
        raise NotImplementedError
