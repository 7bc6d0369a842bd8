# A descriptor whose type argument is what it reads and accepts.
from typing import Generic, TypeVar

_T = TypeVar("_T")

class _Getter(Generic[_T]): ...
