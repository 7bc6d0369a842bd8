# Subscripting a class object, a special form or a generic alias as a value gives the value
# `type[X]` of the type X it denotes; such a value can be called or used as a type.
from typing import Any, reveal_type

from typing_extensions import Callable, Literal, Optional, Union

reveal_type(list[int])  # E: revealed type: type[list[int]]
reveal_type(dict[str, int])  # E: revealed type: type[dict[str, int]]
reveal_type(tuple[int, str])  # E: revealed type: type[tuple[int, str]]
reveal_type(tuple[int, ...])  # E: revealed type: type[tuple[int, ...]]
reveal_type(type[int])  # E: revealed type: type[type[int]]
reveal_type(Optional[int])  # E: revealed type: type[int | None]
reveal_type(Union[int, str])  # E: revealed type: type[int | str]
reveal_type(Literal[1, "a"])  # E: revealed type: type[Literal['a', 1]]
reveal_type(Callable[[int], str])  # E: revealed type: type[(int) -> str]

reveal_type(list[int]())  # E: revealed type: list[int]
reveal_type(dict[str, list[int]]())  # E: revealed type: dict[str, list[int]]

dict[str]  # E: Expected 2 type arguments for `dict`, got 1
type[int][0]  # E: `type[type[int]]` is not subscriptable


class Plain:
    pass


Plain[int]  # E: Expected 0 type arguments for `Plain`, got 1


class Lookup:
    def __class_getitem__(cls, item: int) -> str: ...


# The metaclass's `__getitem__` is called too.
class Meta(type):
    def __getitem__(cls, item: int) -> bytes: ...


class WithMeta(metaclass=Meta): ...


class ByFloats:
    def __class_getitem__(cls, item: list[float]) -> str: ...


reveal_type(Lookup[0])  # E: revealed type: str
# The index is inferred against `__class_getitem__`'s parameter, as an argument is.
reveal_type(ByFloats[[1]])  # E: revealed type: str


class FloatsMeta(type):
    def __getitem__(cls, item: list[float]) -> bytes: ...


class WithFloatsMeta(metaclass=FloatsMeta): ...


reveal_type(WithFloatsMeta[[1]])  # E: revealed type: bytes
reveal_type(WithMeta[0])  # E: revealed type: bytes


# A `__class_getitem__` declared `Any`, or answered by a metaclass `__getattr__`, is called too.
def make() -> Any: ...


class Declared:
    __class_getitem__: Any = make()


class AnyMeta(type):
    def __getattr__(cls, name: str) -> Any: ...


class WithAnyMeta(metaclass=AnyMeta): ...


reveal_type(Declared[0])  # E: revealed type: Any
reveal_type(WithAnyMeta[0])  # E: revealed type: Any


def function() -> None: ...


function[0]  # E: `() -> None` is not subscriptable


type Pair[T] = tuple[T, T]
reveal_type(Pair[int])  # E: revealed type: TypeAlias[Pair, type[tuple[int, int]]]


def pairs(p: Pair[str]) -> None:
    reveal_type(p)  # E: revealed type: tuple[str, str]


Pair[int, str]  # E: Expected 1 type argument for `Pair`, got 2


def unknown_class(cls: type, origin: type[int]) -> None:
    reveal_type(cls[int])  # E: revealed type: Unknown
    origin[0]  # E: `type[int]` is not subscriptable


# A type parameter is indexed through its bound, or through each of its constraints.
def bounded[T: list[int]](x: T) -> None:
    reveal_type(x[0])  # E: revealed type: int


def constrained[S: (str, bytes)](x: S) -> None:
    reveal_type(x[0])  # E: revealed type: int | str
