from typing import Any, Generic, TypeVar

from . import Field

_ST = TypeVar("_ST")
_GT = TypeVar("_GT")

class ForeignKey(Field[_ST, _GT]):
    def __init__(self, to: Any, on_delete: Any = ..., **kwargs: Any) -> None: ...

_To = TypeVar("_To")
_Through = TypeVar("_Through")

class ManyToManyField(Field[Any, Any], Generic[_To, _Through]):
    def __init__(self, to: Any, **kwargs: Any) -> None: ...
