# Instances, class objects and `type[X]` compared with each other and with the library
# classes that stand for callables.
import functools
import types
from enum import Enum
from typing import Any, Callable, Collection, Container, Literal, LiteralString, NewType, Protocol, Self, final


def numbers(i: int, b: bool, f: float) -> None:
    a: float = i
    c: complex = f
    d: complex = i
    e: float = b
    g: int = f  # E: `float` is not assignable to variable `g` with type `int`


class Sized(Protocol):
    def size(self) -> int: ...


class Box:
    def size(self) -> int:
        return 1


class Empty: ...


def protocols(s: Sized, box: Box, empty: Empty) -> None:
    # A protocol instance is no instance of a class it does not inherit from; a class
    # instance is checked against a protocol by its members.
    a: Box = s  # E: `Sized` is not assignable to variable `a` with type `Box`
    b: Sized = box
    c: Sized = empty  # E: `Empty` is not assignable to variable `c` with type `Sized`


def strings(s: LiteralString) -> None:
    # A string contains any object, so it is a container of anything; as a collection it
    # holds the literal strings that iterating it gives.
    a: Container[bytes] = s
    b: Container[int] = "text"
    c: Collection[str] = "text"
    d: Collection[LiteralString] = s
    e: Collection[int] = "text"  # E: `Literal['text']` is not assignable to variable `e` with type `Collection[int]`
    f: Collection[bytes] = s  # E: `LiteralString` is not assignable to variable `f` with type `Collection[bytes]`


UserId = NewType("UserId", int)
# A `NewType` is not a class: its object is neither a `type` nor a `type[X]`.
t1: type = UserId  # E: `type[UserId]` is not assignable to variable `t1` with type `type[Any]`
t2: type[int] = UserId  # E: `type[UserId]` is not assignable to variable `t2` with type `type[int]`
# A protocol class object cannot be instantiated, so it is no `type[P]`.
t3: type[Sized] = Sized  # E: Only concrete classes may be assigned to `type[Sized]` because `Sized` is a protocol
t4: type[Box] = Box


class Meta(type): ...


def metaclass_instances(m: Meta) -> None:
    # A metaclass instance is some class object: callable, and a `type[Any]` or
    # `type[object]`, but no `type` of a particular class.
    a: Callable[..., Any] = m
    b: type[Any] = m
    c: type[object] = m
    d: type[int] | type[object] = m
    e: type[int] = m  # E: `Meta` is not assignable to variable `e` with type `type[int]`


class Single(Enum):
    ONLY = 1


class Pair(Enum):
    LEFT = 1
    RIGHT = 2


def enum_members(s: Single, p: Pair) -> None:
    # An enum instance is one of its members only when the enum has no other.
    a: Literal[Single.ONLY] = s
    b: Literal[Pair.LEFT] = p  # E: `Pair` is not assignable to variable `b` with type `Literal[Pair.LEFT]`


def function() -> int:
    return 1


class Counter:
    def count(self) -> int:
        return 1


def callables(c: Counter) -> None:
    a: types.FunctionType = function
    b: types.MethodType = c.count
    d: types.FunctionType = c  # E: `Counter` is not assignable to variable `d` with type `FunctionType`


def pair(n: int, s: str) -> int:
    return n


# A partial application fits `partial[R]` when what it returns fits R.
p1: functools.partial[int] = functools.partial(pair, 1)
p2: functools.partial[str] = functools.partial(pair, 1)  # E: is not assignable to variable `p2` with type `partial[str]`


class Loose(Any): ...


def any_bases(x: Loose) -> None:
    # A class with an unknown base may be anything.
    a: int = x
    b: Sized = x
    c: Callable[[], str] = x


@final
class Leaf:
    def copy(self) -> Self:
        # A final class has no subclasses, so its own instance is `Self`.
        return Leaf()


class Open:
    def copy(self) -> Self:
        return Open()  # E: `Open` is not assignable to declared return type `Self@Open`
