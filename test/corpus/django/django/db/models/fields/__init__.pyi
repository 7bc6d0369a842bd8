# A small stand-in for Django's field classes: a field reads as `_GT` and accepts `_ST`.
from typing import Any, Generic, TypeVar, overload

from ..base import Model, Special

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

class DateField(Field[_ST, _GT]):
    _pyi_private_set_type: str
    _pyi_private_get_type: str
    # A field class may read itself: a narrower model instance reads what its overload says,
    # any other model instance the field's value.
    @overload
    def __get__(self, instance: None, owner: Any) -> DateField[_ST, _GT]: ...
    @overload
    def __get__(self, instance: Special, owner: Any) -> bytes: ...
    @overload
    def __get__(self, instance: Model, owner: Any) -> int: ...
