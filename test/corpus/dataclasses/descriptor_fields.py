# A field whose class-level value is a descriptor: `__get__` gives the type of the attribute
# (the class-access overload for the class, the instance overload for an instance) and the
# value parameter of `__set__` gives the type of the `__init__` parameter and of writes.
from dataclasses import dataclass, field
from typing import Any, Generic, Self, TypeVar, assert_type, overload, reveal_type

T = TypeVar("T")


class IntField:
    @overload
    def __get__(self, obj: None, owner: Any) -> "IntField": ...
    @overload
    def __get__(self, obj: object, owner: Any) -> int: ...
    def __get__(self, obj: object | None, owner: Any) -> "int | IntField":
        raise NotImplementedError

    def __set__(self, obj: object, value: int) -> None: ...


@dataclass
class Plain:
    y: IntField = IntField()


p = Plain(3)
assert_type(p.y, int)
assert_type(Plain.y, IntField)
Plain("x")  # E: Argument `Literal['x']` is not assignable to parameter `y` with type `int`
p.y = 4
p.y = "s"  # E: Argument `Literal['s']` is not assignable to parameter `value` with type `int`


class Typed(Generic[T]):
    @overload
    def __get__(self, obj: None, owner: Any) -> Self: ...
    @overload
    def __get__(self, obj: object, owner: Any) -> T: ...
    def __get__(self, obj: object | None, owner: Any) -> Any: ...

    def __set__(self, obj: object, value: T) -> None: ...


@dataclass
class Record:
    a: Typed[int] = Typed()
    b: Typed[str] = field(default=Typed())


r = Record(1, "s")
assert_type(r.a, int)
assert_type(r.b, str)
assert_type(Record.a, Typed[int])
Record("s")  # E: Argument `Literal['s']` is not assignable to parameter `a` with type `int`


# A descriptor whose `__set__` accepts more than `__get__` gives: the parameter is the wider type.
class Text:
    def __get__(self, obj: object, owner: Any) -> str: ...
    def __set__(self, obj: object, value: bytes | str) -> None: ...


@dataclass
class Page:
    title: Text = Text()
    count: int = 0


Page(b"x", 1)
Page("x")
Page(1)  # E: Argument `Literal[1]` is not assignable to parameter `title` with type `bytes | str`


# Without a value in the class body the annotation is the parameter type, and reads go through
# `__get__`.
class ListView(Generic[T]):
    @overload
    def __get__(self, obj: None, owner: Any) -> list[T]: ...
    @overload
    def __get__(self, obj: object, owner: Any) -> T: ...
    def __get__(self, obj: object | None, owner: Any) -> list[T] | T:
        raise NotImplementedError


@dataclass
class Views:
    x: ListView[int]


assert_type(Views.x, list[int])
assert_type(Views(ListView()).x, int)
Views(1)  # E: Argument `Literal[1]` is not assignable to parameter `x` with type `ListView[int]`


# A non-data descriptor may be a default as well: the class reads through its class-access
# overload, an instance through the instance one, and `__init__` takes the annotated type.
@dataclass
class Defaults:
    x: ListView[int]
    z: ListView[str] = ListView()


class Count:
    def __get__(self, obj: object, owner: Any) -> int: ...


@dataclass
class Counted:
    n: Count = Count()


assert_type(Defaults.z, list[str])
assert_type(Defaults(ListView(), ListView()).z, str)
assert_type(Defaults(ListView()).x, int)
assert_type(Counted().n, int)
Counted(Count())
Counted(1)  # E: Argument `Literal[1]` is not assignable to parameter `n` with type `Count`


# A data descriptor whose `__get__` gives what its `__set__` does not accept is reported.


class Mismatched:
    def __get__(self, obj: object, owner: Any) -> int: ...
    def __set__(self, obj: object, value: str) -> None: ...


@dataclass
class Inconsistent:
    m: Mismatched = Mismatched()  # E: Cannot set field `m` to data descriptor `Mismatched` with inconsistent types


# The `__init__` parameter takes what any overload of `__set__` accepts; a `__set__` without a
# value parameter says nothing about the value, so the parameter takes anything.
class Either:
    def __get__(self, obj: object, owner: Any) -> int: ...
    @overload
    def __set__(self, obj: object, value: int) -> None: ...
    @overload
    def __set__(self, obj: object, value: str) -> None: ...
    def __set__(self, obj: object, value: int | str) -> None: ...


class Loose:
    def __get__(self, obj: object, owner: Any) -> int: ...
    def __set__(self, obj: object, *values: str) -> None: ...


@dataclass
class Settable:
    e: Either = Either()
    f: Loose = Loose()


Settable(1, 1.5)
Settable("x")
Settable(1.5)  # E: Argument `float` is not assignable to parameter `e` with type `int | str`
reveal_type(Settable.__init__)  # E: revealed type: (self: Settable, e: int | str = ..., f: Unknown = ...) -> None
