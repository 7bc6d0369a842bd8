# How a write to `obj.attr = value` goes depends on what kind of member `attr` is: a declared
# attribute takes its type and narrows to the value, a property or a descriptor calls its setter,
# a method is no data attribute, an overriding `__setattr__` takes undeclared names, and slots
# or `__getattr__` give no new names. `del` goes through an overriding `__delattr__`.
from functools import cached_property
from typing import Any, overload, reveal_type


class Prop:
    @property
    def both(self) -> int: ...

    @both.setter
    def both(self, value: int) -> None: ...

    @property
    def getter_only(self) -> int: ...

    @cached_property
    def cached(self) -> str: ...


class Accessors:
    def _get(self) -> int: ...

    def _set(self, value: int) -> None: ...

    both = property(_get, _set)


class IntSet:
    def __get__(self, obj: object, owner: Any) -> int: ...

    def __set__(self, obj: object, value: int) -> None: ...


class GetOnly:
    def __get__(self, obj: object, owner: Any) -> int: ...


class OverloadedSet:
    def __get__(self, obj: object, owner: Any) -> int: ...

    @overload
    def __set__(self, obj: object, value: int) -> None: ...

    @overload
    def __set__(self, obj: object, value: str) -> None: ...

    def __set__(self, obj: object, value: int | str) -> None: ...


class Desc:
    field = IntSet()
    read_only = GetOnly()
    either = OverloadedSet()


class Plain:
    x: int | None

    def method(self) -> None: ...


class Dynamic:
    def __setattr__(self, name: str, value: int) -> None: ...

    def __delattr__(self, name: str) -> None: ...


class Slotted:
    __slots__ = ("a",)


class ReadsOnly:
    def __getattr__(self, name: str) -> int: ...


def declared(p: Plain, i: int, s: str) -> None:
    p.x = i
    reveal_type(p.x)  # E: revealed type: int
    p.x = s  # E: `str` is not assignable to attribute `x` with type `int | None`
    reveal_type(p.x)  # E: revealed type: str


def properties(p: Prop, a: Accessors, i: int, s: str) -> None:
    p.both = i
    reveal_type(p.both)  # E: revealed type: int
    p.both = s  # E: Argument `str` is not assignable to parameter `value` with type `int` in function `Prop.both`
    p.getter_only = i  # E: Attribute `getter_only` of class `Prop` is a read-only property and cannot be set
    a.both = i
    a.both = s  # E: Argument `str` is not assignable to parameter `value` with type `int` in function `Accessors._set`
    p.cached = s
    reveal_type(p.cached)  # E: revealed type: str


def descriptors(d: Desc, s: str, i: int) -> None:
    d.field = 1
    reveal_type(d.field)  # E: revealed type: int
    d.field = s  # E: Argument `str` is not assignable to parameter `value` with type `int` in function `IntSet.__set__`
    d.either = s
    d.read_only = i  # E: Attribute `read_only` of class `Desc` is a read-only descriptor with no `__set__` and cannot be set


def others(p: Plain, dyn: Dynamic, r: ReadsOnly, sl: Slotted, i: int, s: str) -> None:
    p.method = i  # E: `int` is not assignable to attribute `method` with type `() -> None`
    reveal_type(p.method)  # E: revealed type: int
    dyn.anything = i
    dyn.anything = s  # E: Argument `str` is not assignable to parameter `value` with type `int` in function `Dynamic.__setattr__`
    r.anything = i  # E: Object of class `ReadsOnly` has no attribute `anything`
    sl.b = i  # E: Object of class `Slotted` has no attribute `b` (not declared in `__slots__`)
    del dyn.anything
    del p.anything  # E: Object of class `Plain` has no attribute `anything`
    del r.anything  # E: Object of class `ReadsOnly` has no attribute `anything`

