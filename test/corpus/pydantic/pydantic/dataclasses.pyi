from typing import Any, Callable, TypeVar, dataclass_transform, overload

from .fields import Field

_T = TypeVar("_T")
@overload
@dataclass_transform(field_specifiers=(Field,))
def dataclass(cls: type[_T], *, frozen: bool = False) -> type[_T]: ...
@overload
@dataclass_transform(field_specifiers=(Field,))
def dataclass(cls: None = None, *, frozen: bool = False) -> Callable[[type[_T]], type[_T]]: ...
