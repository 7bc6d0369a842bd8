#@ action: Implement abstract members
from abc import ABC, abstractmethod
from enum import Enum
class Color(Enum):
    RED = 1
class Base(ABC):
    @abstractmethod
    def run(self, c: Color = Color.RED, d: int = -1, e: str = "s", f: None = None) -> None: ...
class Impl(«Base»):
    y = 1
# === after
from typing import Any
from typing import cast
from abc import ABC, abstractmethod
from enum import Enum
class Color(Enum):
    RED = 1
class Base(ABC):
    @abstractmethod
    def run(self, c: Color = Color.RED, d: int = -1, e: str = "s", f: None = None) -> None: ...
class Impl(Base):
    y = 1

    def run(self, c: Color = cast(Any, ...), d: int = -1, e: str = 's', f: None = None) -> None:
        raise NotImplementedError
