from typing import Callable, TypeVar, overload

T = TypeVar("T", bound=int)


# A signature of two or more parameters takes one line each; names line up only when some
# parameter has a default, and then types line up among the parameters with defaults.
def two(x: int, longer: str = "a") -> None: ...
two
#^ hover: (function) two: def two(
#^ hover:     x     : int,
#^ hover:     longer: str = 'a'
#^ hover: ) -> None: ...


def both(a: int = 1, bb: bool = True) -> None: ...
both
#^ hover:     a : int  = 1,
#^ hover:     bb: bool = True


def plain(x: int, longer: str) -> None: ...
plain
#^ hover:     x: int,
#^ hover:     longer: str
#^ !hover: x     :


# The markers of positional-only and keyword-only parameters are rows of their own; after
# `*args` no marker is needed.
def markers(a: int, b: int, /, *, c: int) -> None: ...
markers
#^ hover:     b: int,
#^ hover:     /,
#^ hover:     *,
#^ hover:     c: int


def star(*args: int, k: int) -> None: ...
star
#^ hover:     *args: int,
#^ hover:     k: int
#^ !hover: *,


def only_slash(a: int, b: int, /) -> None: ...
only_slash
#^ hover:     b: int,
#^ hover:     /
#^ hover: ) -> None: ...


# One parameter stays on one line.
def one(x: int) -> None: ...
one
#^ hover: (function) one: def one(x: int) -> None: ...


# A parameter whose type takes several lines rules the columns out; the nested signature is
# indented under it.
def nested(a: int, cb: Callable[[int, str], int] = ..., c: str = "x") -> None: ...
nested
#^ hover:     a: int,
#^ hover:     cb: (
#^ hover:         int,
#^ hover:     ) -> int = ...,
#^ hover:     c: str = 'x'


def generic(x: T, y: T) -> T: ...
generic
#^ hover: (function) generic: def generic[T: int](


# A name whose type is a bare signature reads as a definition of that name.
def takes(cb: Callable[[int], str]) -> None:
    cb
#   ^ hover: (parameter) cb: def cb(int) -> str: ...


class Box:
    @overload
    def get(self, x: int) -> int: ...
    @overload
    def get(self, x: str) -> str: ...
    def get(self, x: int | str) -> int | str:
        return x


# An overloaded method lists one definition per signature under a single `@overload`, each
# keeping its receiver.
Box().get
#     ^ hover: (method) get:
#     ^ hover: @overload
#     ^ hover: def get(
#     ^ hover:     self: Box,
#     ^ hover: ) -> str: ...
