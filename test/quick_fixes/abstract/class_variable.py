#@ action: Implement abstract members
from typing import Protocol, ClassVar
class Base(Protocol):
    limit: ClassVar[int]
    def b(self) -> None: ...
class «Impl»(Base):
    pass
# === after
from typing import Protocol, ClassVar
class Base(Protocol):
    limit: ClassVar[int]
    def b(self) -> None: ...
class Impl(Base):
    def b(self) -> None:
        raise NotImplementedError

    limit: ClassVar[int]
