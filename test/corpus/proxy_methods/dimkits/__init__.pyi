# A small stand-in for the tensor-shape companion package: the names these files use.
from typing import Generic, TypeVar

_T = TypeVar("_T")

class ProxyMethod(Generic[_T]): ...
