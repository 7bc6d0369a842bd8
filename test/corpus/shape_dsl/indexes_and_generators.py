# Shape functions index, slice and generate shapes; an index past the shape is reported at the
# call.
from typing import reveal_type

from dimkits import Int, IntTuple, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def drop_axis(x: IntTuple, axis: int) -> IntTuple:
    return dsl.IntTuple(x[i] for i in range(len(x)) if i != axis % len(x))


@type_shape_dsl_function
def flatten_tail(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((x[0], dsl.prod(x[1:])))


@type_shape_dsl_function
def last(x: IntTuple) -> Int:
    return x[-1]


def squeeze_last[S: IntTuple](t: S) -> tuple[drop_axis(S, -1)]: ...
def flat[S: IntTuple](t: S) -> tuple[flatten_tail(S)]: ...
def tail[S: IntTuple](t: S) -> IntTuple[last(S)]: ...


def use(a: IntTuple[2, 3, 4], s: IntTuple[()]) -> None:
    reveal_type(squeeze_last(a))  # E: revealed type: tuple[IntTuple[2, 3]]
    reveal_type(flat(a))  # E: revealed type: tuple[IntTuple[2, 12]]
    reveal_type(tail(a))  # E: revealed type: IntTuple[4]
    tail(s)  # E: Cannot evaluate type-level shape DSL call: IntTuple index out of bounds
