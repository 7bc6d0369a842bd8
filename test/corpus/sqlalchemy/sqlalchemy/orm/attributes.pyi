from typing import Any, Generic, TypeVar

_T = TypeVar("_T")

class InstrumentedAttribute(Generic[_T]):
    def __eq__(self, other: Any) -> Any: ...
