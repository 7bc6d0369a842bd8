# Type arguments at tensor-shape type parameters: an argument at an integer variable is a
# dimension, a list display at a variable bounded by a shape is that shape, and a flag or
# index parameter's default is a value.
from typing import Any, reveal_type

from dimkits import Flag, IntTuple, IntVar


class Vec[N: IntVar]: ...


class Grid[S: IntTuple]: ...


def dims[K: IntVar](a: Vec[3], b: Vec[K + 1], c: Grid[[2, 3]]) -> None:
    reveal_type(a)  # E: revealed type: Vec[3]
    reveal_type(b)  # E: revealed type: Vec[K + 1]
    reveal_type(c)  # E: revealed type: Grid[[2, 3]]


def bad(a: Grid[[2, -1]]) -> None: ...  # E: non-negative


# `Any` at an integer variable is the gradual dimension; a dimension that cannot be read is
# reported once, where it is written.
def gradual(a: Vec[Any], b: Vec[int]) -> None:
    reveal_type(a)  # E: revealed type: Vec[int]
    reveal_type(b)  # E: revealed type: Vec[int]


def unreadable(a: Vec[2.0]) -> None: ...  # E: Tensor shape dimensions must be integers, not floats or complex numbers


class Mode[F: Flag[int] = 3]: ...  # E: `Flag` type parameter `F` must directly annotate exactly one constructor parameter, found 0


def flag_default_ok[F: Flag[int | str] = "x"](mode: F) -> None: ...
def flag_default_bad[F: Flag[int] = "x"](mode: F) -> None: ...  # E: Default for `Flag[int]` type parameter `F` must be a `int` literal, got `Literal['x']`


# Around a variadic parameter the last arguments pair with the parameters after it, and a
# parameter specification takes its place without stopping the pairing.
class Batched[*Ts, N: IntVar]: ...


class Grids[*Ts, S: IntTuple]: ...


class Hooked[**P, N: IntVar]: ...


def around(a: Batched[int, str, 3], b: Grids[int, [2, 3]], c: Hooked[[int], 4]) -> None:
    reveal_type(a)  # E: revealed type: Batched[int, str, 3]
    reveal_type(b)  # E: revealed type: Grids[int, [2, 3]]
    reveal_type(c)  # E: revealed type: Hooked[[int], 4]
