# A small stand-in for the attrs stubs: the shapes the checker reads of them.
import enum
from typing import Any, Callable, Generic, TypeVar, dataclass_transform, overload

from . import converters as converters, setters as setters

_T = TypeVar("_T")
_C = TypeVar("_C", bound=type)

class _Nothing(enum.Enum):
    NOTHING = enum.auto()

NOTHING = _Nothing.NOTHING

def attrib(
    default: Any = ...,
    validator: Any = ...,
    repr: bool = ...,
    cmp: bool | None = ...,
    hash: bool | None = ...,
    init: bool = ...,
    metadata: Any = ...,
    type: Any = ...,
    converter: Any = ...,
    factory: Callable[[], Any] | None = ...,
    kw_only: bool = ...,
    eq: bool | None = ...,
    order: bool | None = ...,
    on_setattr: Any = ...,
    alias: str | None = ...,
) -> Any: ...

ib = attr = attrib

def field(
    *,
    default: Any = ...,
    validator: Any = ...,
    repr: bool = ...,
    hash: bool | None = ...,
    init: bool = ...,
    metadata: Any = ...,
    converter: Any = ...,
    factory: Callable[[], Any] | None = ...,
    kw_only: bool = ...,
    eq: bool | None = ...,
    order: bool | None = ...,
    on_setattr: Any = ...,
    alias: str | None = ...,
) -> Any: ...
@overload
@dataclass_transform(order_default=True, field_specifiers=(attrib, field))
def attrs(
    maybe_cls: _C,
    *,
    auto_attribs: bool = ...,
    frozen: bool = ...,
    init: bool = ...,
    eq: bool | None = ...,
    order: bool | None = ...,
    cmp: bool | None = ...,
    hash: bool | None = ...,
    unsafe_hash: bool | None = ...,
    kw_only: bool = ...,
    slots: bool = ...,
    on_setattr: Any = ...,
) -> _C: ...
@overload
@dataclass_transform(order_default=True, field_specifiers=(attrib, field))
def attrs(
    maybe_cls: None = ...,
    *,
    auto_attribs: bool = ...,
    frozen: bool = ...,
    init: bool = ...,
    eq: bool | None = ...,
    order: bool | None = ...,
    cmp: bool | None = ...,
    hash: bool | None = ...,
    unsafe_hash: bool | None = ...,
    kw_only: bool = ...,
    slots: bool = ...,
    on_setattr: Any = ...,
) -> Callable[[_C], _C]: ...

s = attributes = attrs
@overload
@dataclass_transform(field_specifiers=(attrib, field))
def define(
    maybe_cls: _C,
    *,
    auto_attribs: bool | None = ...,
    frozen: bool = ...,
    init: bool = ...,
    eq: bool | None = ...,
    order: bool | None = ...,
    hash: bool | None = ...,
    unsafe_hash: bool | None = ...,
    kw_only: bool = ...,
    slots: bool = ...,
    on_setattr: Any = ...,
) -> _C: ...
@overload
@dataclass_transform(field_specifiers=(attrib, field))
def define(
    maybe_cls: None = ...,
    *,
    auto_attribs: bool | None = ...,
    frozen: bool = ...,
    init: bool = ...,
    eq: bool | None = ...,
    order: bool | None = ...,
    hash: bool | None = ...,
    unsafe_hash: bool | None = ...,
    kw_only: bool = ...,
    slots: bool = ...,
    on_setattr: Any = ...,
) -> Callable[[_C], _C]: ...

mutable = define
@overload
@dataclass_transform(frozen_default=True, field_specifiers=(attrib, field))
def frozen(
    maybe_cls: _C,
    *,
    auto_attribs: bool | None = ...,
    init: bool = ...,
    eq: bool | None = ...,
    order: bool | None = ...,
    kw_only: bool = ...,
    slots: bool = ...,
) -> _C: ...
@overload
@dataclass_transform(frozen_default=True, field_specifiers=(attrib, field))
def frozen(
    maybe_cls: None = ...,
    *,
    auto_attribs: bool | None = ...,
    init: bool = ...,
    eq: bool | None = ...,
    order: bool | None = ...,
    kw_only: bool = ...,
    slots: bool = ...,
) -> Callable[[_C], _C]: ...

class Attribute(Generic[_T]):
    name: str
    default: _T | None

def fields(cls: type) -> Any: ...
def fields_dict(cls: type) -> dict[str, Attribute[Any]]: ...
def evolve(inst: _T, **changes: Any) -> _T: ...
def assoc(inst: _T, **changes: Any) -> _T: ...
