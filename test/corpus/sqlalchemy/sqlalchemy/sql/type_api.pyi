from typing import Generic, TypeVar

_T = TypeVar("_T")

class TypeEngine(Generic[_T]): ...
