# A small stand-in for Django's field classes: a field reads as `_GT` and accepts `_ST`.
from typing import Any, Generic, TypeVar

_ST = TypeVar("_ST", contravariant=True)
_GT = TypeVar("_GT", covariant=True)

class Field(Generic[_ST, _GT]):
    _pyi_private_set_type: Any
    _pyi_private_get_type: Any
    def __init__(self, *args: Any, null: bool = False, **kwargs: Any) -> None: ...

class CharField(Field[_ST, _GT]):
    _pyi_private_set_type: str | int
    _pyi_private_get_type: str

class IntegerField(Field[_ST, _GT]):
    _pyi_private_set_type: float | int | str
    _pyi_private_get_type: int

class AutoField(Field[_ST, _GT]):
    _pyi_private_set_type: int | str
    _pyi_private_get_type: int
