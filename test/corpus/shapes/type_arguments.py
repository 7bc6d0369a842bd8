# Type arguments at tensor-shape type parameters: an argument at an integer variable is a
# dimension, a list display at a variable bounded by a shape is that shape, and a flag or
# index parameter's default is a value.
from typing import reveal_type

from dimkits import Flag, IntTuple, IntVar


class Vec[N: IntVar]: ...


class Grid[S: IntTuple]: ...


def dims[K: IntVar](a: Vec[3], b: Vec[K + 1], c: Grid[[2, 3]]) -> None:
    reveal_type(a)  # E: revealed type: Vec[3]
    reveal_type(b)  # E: revealed type: Vec[K + 1]
    reveal_type(c)  # E: revealed type: Grid[[2, 3]]


def bad(a: Grid[[2, -1]]) -> None: ...  # E: non-negative


class Mode[F: Flag[int] = 3]: ...  # E: `Flag` type parameter `F` must directly annotate exactly one constructor parameter, found 0


def flag_default_ok[F: Flag[int | str] = "x"](mode: F) -> None: ...
def flag_default_bad[F: Flag[int] = "x"](mode: F) -> None: ...  # E: Default for `Flag[int]` type parameter `F` must be a `int` literal, got `Literal['x']`
