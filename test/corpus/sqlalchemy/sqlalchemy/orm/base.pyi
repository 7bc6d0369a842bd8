from typing import Generic, TypeVar

_T = TypeVar("_T")

class Mapped(Generic[_T]): ...
