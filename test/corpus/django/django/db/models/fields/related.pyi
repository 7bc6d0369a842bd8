from typing import Any, TypeVar

from . import Field

_ST = TypeVar("_ST")
_GT = TypeVar("_GT")

class ForeignKey(Field[_ST, _GT]):
    def __init__(self, to: Any, on_delete: Any = ..., **kwargs: Any) -> None: ...
