# `len(x) == n` in a condition is decided by the dimensions a shape is known to have around an
# unpacked run: fewer than those is never its length. A negative length never matches.
from typing import reveal_type

from dimkits import IntTuple, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def is_pair(x: IntTuple) -> IntTuple:
    if len(x) == 2:
        return dsl.IntTuple((1,))
    return dsl.IntTuple((0,))


@type_shape_dsl_function
def is_single(x: IntTuple) -> IntTuple:
    if len(x) == 1:
        return dsl.IntTuple((1,))
    return dsl.IntTuple((0,))


@type_shape_dsl_function
def is_negative(x: IntTuple) -> IntTuple:
    if len(x) == -1:
        return dsl.IntTuple((1,))
    return dsl.IntTuple((0,))


def pair[S: IntTuple](t: S) -> tuple[is_pair(S)]: ...
def single[S: IntTuple](t: S) -> tuple[is_single(S)]: ...
def negative[S: IntTuple](t: S) -> tuple[is_negative(S)]: ...


def use[S: IntTuple](a: IntTuple[2, 3], w: IntTuple[2, 3, *S], v: IntTuple[2, *S, 3, 4], x: IntTuple) -> None:
    reveal_type(pair(a))  # E: revealed type: tuple[IntTuple[1]]
    reveal_type(single(a))  # E: revealed type: tuple[IntTuple[0]]
    # The run may be empty: two dimensions or more.
    reveal_type(pair(w))  # E: revealed type: tuple[IntTuple]
    reveal_type(single(w))  # E: revealed type: tuple[IntTuple[0]]
    reveal_type(pair(v))  # E: revealed type: tuple[IntTuple[0]]
    reveal_type(single(x))  # E: revealed type: tuple[IntTuple]
    reveal_type(negative(x))  # E: revealed type: tuple[IntTuple[0]]
    reveal_type(negative(a))  # E: revealed type: tuple[IntTuple[0]]
