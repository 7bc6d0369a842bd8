from typing import TypeVar

from .base import Mapped

_T = TypeVar("_T")

class MappedColumn(Mapped[_T]): ...
