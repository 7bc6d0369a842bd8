# `functools.partial(f, ...)` keeps the signature `f` has left once the given arguments are bound.
from functools import partial
from abc import ABC, abstractmethod
from typing import Callable, NotRequired, Protocol, TypeGuard, TypedDict, Unpack, overload, reveal_type


def f(a: int, b: str, c: float) -> bytes: ...


def g(*args: int) -> None: ...


def calls() -> None:
    p = partial(f, 1)
    reveal_type(p("x", 2.0))  # E: revealed type: bytes
    p(1, 2.0)  # E: Argument `Literal[1]` is not assignable to parameter `b` with type `str`
    partial(f, "x")  # E: Argument `Literal['x']` is not assignable to parameter `a` with type `int`
    q = partial(f, b="x")
    q(1, c=2.0)
    q(1)  # E: Missing argument `c`
    r = partial(g, 1, 2)
    r(3, 4)


class Greeter:
    def greet(self, name: str, times: int) -> str: ...


def bound_arguments_are_checked_as_a_call_of_the_function() -> None:
    # The messages of a wrong bound argument name the function, as a call of it would.
    partial(f, "x")  # E: Argument `Literal['x']` is not assignable to parameter `a` with type `int` in function `f`
    partial(f, 1, "a", 1.0, 2)  # E: Expected 3 positional arguments, got 4 in function `f`
    partial(f, 1, z=3)  # E: Unexpected keyword argument `z` in function `f`
    partial(Greeter().greet, 1)  # E: Argument `Literal[1]` is not assignable to parameter `name` with type `str` in function `Greeter.greet`
    # Missing arguments are left to the call of the result.
    reveal_type(partial(Greeter().greet, "x"))  # E: revealed type: (times: int) -> str


def same[T](x: T, y: T) -> T: ...


def second[T](x: int, y: T) -> T: ...


def transform[T](fn: Callable[[T], T]) -> Callable[[T], T]: ...


@overload
def step(x: int) -> int: ...
@overload
def step(x: str) -> str: ...
def step(x: int | str) -> int | str: ...


def generic_functions() -> None:
    # A variable that only a still-required parameter mentions stays generic; one that a bound
    # argument solved stays solved, so a later call cannot change what the bound value is.
    reveal_type(partial(second, 1))  # E: revealed type: [T](y: T) -> T
    reveal_type(partial(same, 1))  # E: revealed type: (y: int) -> int
    reveal_type(partial(same, y=1))  # E: revealed type: (x: int, *, y: int = ...) -> int
    partial(same, 1)("s")  # E: Argument `Literal['s']` is not assignable to parameter `y` with type `int`
    reveal_type(partial(same, 1, 2))  # E: revealed type: () -> int
    # An overloaded bound argument solves the variables once per overload.
    reveal_type(partial(transform, step))  # E: revealed type: () -> Overload[(int) -> int, (str) -> str]


class Options(TypedDict):
    x: int
    y: NotRequired[str]


def configure(**kw: Unpack[Options]) -> None: ...


def is_int(x: object) -> TypeGuard[int]: ...


class Shape(ABC):
    @abstractmethod
    def area(self) -> float: ...

    @abstractmethod
    def name(self) -> str: ...


class Marker(ABC): ...


class Drawable(Protocol):
    def draw(self) -> None: ...


def other_callees(xs: list[int], d: dict[str, int], u: int | Callable[[], None]) -> None:
    # Keywords bound from an unpacked TypedDict stay as optional keyword-only parameters.
    reveal_type(partial(configure, x=1))  # E: revealed type: (*, x: int = ..., y: str = ...) -> None
    reveal_type(partial(is_int))  # E: revealed type: (x: object) -> bool
    reveal_type(partial(f))  # E: revealed type: (a: int, b: str, c: float) -> bytes
    reveal_type(partial(step))  # E: revealed type: Overload[ (x: int) -> int (x: str) -> str ]
    reveal_type(partial(step, 1))  # E: revealed type: () -> int
    # What cannot be followed is typed by the class itself.
    reveal_type(partial(f, **d))  # E: revealed type: partial[bytes]
    reveal_type(partial(partial(f, 1), "x"))  # E: revealed type: partial[bytes]
    # E: Expected a callable, got `int`
    partial(u)  # E: not assignable to parameter `func`
    partial(Shape)  # E: Cannot instantiate `Shape` because the following members are abstract: `area`, `name`
    partial(Marker)  # E: Cannot instantiate `Marker` because it directly extends `ABC` or uses `ABCMeta`
    partial(Drawable)  # E: Cannot instantiate `Drawable` because it is a protocol
