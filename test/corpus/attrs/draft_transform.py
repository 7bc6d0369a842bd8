# Older attrs stubs mark `attr.s` and `define` with a `__dataclass_transform__` function of
# their own (the draft form of `dataclass_transform`, with `field_descriptors` for the field
# specifiers): their classes are dataclass-like all the same.
from typing import reveal_type

import attr


@attr.s(auto_attribs=True)
class Auto:
    x: int
    y: str = "a"


@attr.define
class Modern:
    x: int
    z: int = attr.ib(default=3)


@attr.s
class Legacy:
    x = attr.ib()
    y = attr.ib(default=1)


@attr.s(frozen=True)
class Frozen:
    x: int = attr.ib()


reveal_type(Auto.__init__)  # E: revealed type: (self: Auto, x: int, y: str = ...) -> None
Auto(1, "b")
Auto(1)
Auto("s")  # E: Argument `Literal['s']` is not assignable to parameter `x` with type `int`
Modern(1, z=4)
Modern()  # E: Missing argument `x`
Legacy(1, 2)
Legacy()  # E: Missing argument `x`
# `attr.s` orders by default, as its transform says.
Auto(1) < Auto(2)
f = Frozen(1)
f.x = 2  # E: Cannot set field `x`


# A function of another name taking the same keywords is no transform.
@attr.plain
class NotAttrs:
    x: int


NotAttrs(1)  # E: Expected 0 positional arguments


# --- attr/__init__.pyi
from typing import Any, Callable, Tuple, TypeVar, Union, overload

_T = TypeVar("_T")
_C = TypeVar("_C", bound=type)

def __dataclass_transform__(
    *,
    eq_default: bool = True,
    order_default: bool = False,
    kw_only_default: bool = False,
    field_descriptors: Tuple[Union[type, Callable[..., Any]], ...] = (()),
) -> Callable[[_T], _T]: ...
def _not_a_transform(
    *,
    eq_default: bool = True,
    order_default: bool = False,
    field_descriptors: Tuple[Union[type, Callable[..., Any]], ...] = (()),
) -> Callable[[_T], _T]: ...
def attrib(default: Any = ..., init: bool = ..., kw_only: bool = ...) -> Any: ...
def field(*, default: Any = ..., init: bool = ..., kw_only: bool = ...) -> Any: ...
@overload
@__dataclass_transform__(order_default=True, field_descriptors=(attrib, field))
def attrs(maybe_cls: _C, *, auto_attribs: bool = ..., frozen: bool = ...) -> _C: ...
@overload
@__dataclass_transform__(order_default=True, field_descriptors=(attrib, field))
def attrs(
    maybe_cls: None = ..., *, auto_attribs: bool = ..., frozen: bool = ...
) -> Callable[[_C], _C]: ...
@overload
@__dataclass_transform__(field_descriptors=(attrib, field))
def define(maybe_cls: _C, *, frozen: bool = ..., kw_only: bool = ...) -> _C: ...
@overload
@__dataclass_transform__(field_descriptors=(attrib, field))
def define(
    maybe_cls: None = ..., *, frozen: bool = ..., kw_only: bool = ...
) -> Callable[[_C], _C]: ...
@_not_a_transform(field_descriptors=(attrib, field))
def plain(maybe_cls: _C) -> _C: ...

s = attributes = attrs
ib = attr = attrib
