from typing import Any, Generic, TypeVar, overload

from .attributes import InstrumentedAttribute

_T = TypeVar("_T")

class Mapped(Generic[_T]):
    @overload
    def __get__(self, instance: None, owner: Any) -> InstrumentedAttribute[_T]: ...
    @overload
    def __get__(self, instance: object, owner: Any) -> _T: ...
    def __set__(self, instance: Any, value: _T) -> None: ...
