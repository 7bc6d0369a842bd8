# A shape value indexes as the tuple of its dimensions: an index gives one dimension, a slice a
# shorter shape; an index that reaches into an unpacked middle gives any of the dimensions the
# shape may have there.
from typing import reveal_type

from dimkits import Int, IntTuple, type_shape_dsl_function
from dimkits import dsl


def concrete(x: IntTuple[2, 3, 4], i: int) -> None:
    reveal_type(x[0])  # E: revealed type: Int[2]
    reveal_type(x[-1])  # E: revealed type: Int[4]
    reveal_type(x[True])  # E: revealed type: Int[3]
    reveal_type(x[1:])  # E: revealed type: tuple[Int[3], Int[4]]
    x[3]  # E: Index 3 out of range for tuple with 3 elements


def open_rank(x: IntTuple) -> None:
    reveal_type(x[0])  # E: revealed type: Int[int]
    reveal_type(x[1:])  # E: revealed type: tuple[Int[int], ...]


def unpacked[S: IntTuple](x: IntTuple[2, *S, 3]) -> None:
    reveal_type(x[0])  # E: revealed type: Int[2]
    reveal_type(x[-1])  # E: revealed type: Int[3]
    reveal_type(x[1])  # E: revealed type: Int[int]


def through_bound[S: IntTuple](x: S) -> None:
    reveal_type(x[0])  # E: revealed type: Int[int]


@type_shape_dsl_function
def last(x: IntTuple) -> Int:
    return x[-1]


@type_shape_dsl_function
def rest(x: IntTuple) -> IntTuple:
    return x[1:]


@type_shape_dsl_function
def outer(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((x[0], x[-1]))


def tail_dim[S: IntTuple](t: S) -> IntTuple[last(S)]: ...
def tail_shape[S: IntTuple](t: S) -> tuple[rest(S)]: ...
def ends[S: IntTuple](t: S) -> tuple[outer(S)]: ...


def use(a: IntTuple[2, 3, 4], s: IntTuple[()]) -> None:
    reveal_type(tail_dim(a))  # E: revealed type: IntTuple[4]
    reveal_type(tail_shape(a))  # E: revealed type: tuple[IntTuple[3, 4]]
    reveal_type(ends(a))  # E: revealed type: tuple[IntTuple[2, 4]]
    tail_dim(s)  # E: Cannot evaluate type-level shape DSL call: IntTuple index out of bounds
