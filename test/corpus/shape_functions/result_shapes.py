# A function linked to a shape function by `@uses_shape_dsl` gets the type of each call from
# the shape function run on the argument types.
from typing import reveal_type

from dimkits import IntVar, shaped_array, uses_shape_dsl
from dimkits.dsl import ShapedArray, prod, shape_dsl_function, symint


@shaped_array(shape="S")
class Tensor[S]: ...


@shape_dsl_function
def flatten_shape(x: ShapedArray) -> ShapedArray:
    return ShapedArray(shape=[prod(x.shape)])


@uses_shape_dsl(flatten_shape)
def flatten(x: Tensor) -> Tensor: ...


@shape_dsl_function
def keep_last(x: ShapedArray, n: int = 1) -> ShapedArray:
    return ShapedArray(shape=x.shape[-n:] if n > 0 else [])


@uses_shape_dsl(keep_last)
def last(x: Tensor, n: int = 1) -> Tensor: ...


@shape_dsl_function
def size_of(x: ShapedArray, axis: int) -> symint:
    return x.shape[axis]


@uses_shape_dsl(size_of)
def size(x: Tensor, axis: int) -> int: ...


def use(t: Tensor[[2, 3, 4]], k: int) -> None:
    reveal_type(flatten(t))  # E: revealed type: Tensor[[24]]
    reveal_type(last(t))  # E: revealed type: Tensor[[4]]
    reveal_type(last(t, 2))  # E: revealed type: Tensor[[3, 4]]
    # An argument the shape function cannot read as a value: its default is used.
    reveal_type(last(t, k))  # E: revealed type: Tensor[[4]]
    reveal_type(size(t, 1))  # E: revealed type: Literal[3]
    # No default to fall back on: the declared result stays.
    reveal_type(size(t, k))  # E: revealed type: int


def symbolic[N: IntVar](t: Tensor[[N, 3]]) -> None:
    reveal_type(flatten(t))  # E: revealed type: Tensor[[3 * N]]


def unpacked(ts: list[Tensor[[2, 3, 4]]], pair: tuple[Tensor[[5, 2]], int]) -> None:
    # The shape function reads each parameter's argument as matching binds it: an element of
    # an unpacked list or tuple, a keyword's value.
    reveal_type(flatten(*ts))  # E: revealed type: Tensor[[24]]
    reveal_type(last(*pair))  # E: revealed type: Tensor[[2]]
    reveal_type(last(n=2, x=pair[0]))  # E: revealed type: Tensor[[5, 2]]


@shape_dsl_function
def chunks_shape(x: ShapedArray, n: int) -> list[ShapedArray]:
    return [ShapedArray(shape=[x.shape[0] // n] + x.shape[1:]) for i in range(n)]


@uses_shape_dsl(chunks_shape)
def chunk(x: Tensor, n: int) -> tuple[Tensor, ...]: ...


@uses_shape_dsl(chunks_shape)
def chunk_pair(x: Tensor, n: int) -> tuple[Tensor, Tensor]: ...


def split_up(t: Tensor[[4, 3]]) -> None:
    reveal_type(chunk(t, 2))  # E: revealed type: tuple[Tensor[[2, 3]], Tensor[[2, 3]]]
    reveal_type(chunk_pair(t, 2))  # E: revealed type: tuple[Tensor[[2, 3]], Tensor[[2, 3]]]
    # Three shapes do not fit a pair: the declared result stays.
    reveal_type(chunk_pair(t, 3))  # E: revealed type: tuple[Tensor[tuple[Unknown, ...]], Tensor[tuple[Unknown, ...]]]


# `[s, ...]` stands for any number of results of shape s (the display itself is not a list of
# shapes to the checker of ordinary code).
@shape_dsl_function
def unbind_shape(x: ShapedArray) -> list[ShapedArray]:
    return [ShapedArray(shape=x.shape[1:]), ...]  # E: is not assignable to declared return type


@uses_shape_dsl(unbind_shape)
def unbind(x: Tensor) -> tuple[Tensor, ...]: ...


def unbound(t: Tensor[[2, 3, 4]]) -> None:
    reveal_type(unbind(t))  # E: revealed type: tuple[Tensor[[3, 4]], ...]


# The arguments a `*args` parameter takes reach the shape function as one list.
@shape_dsl_function
def view_shape(x: ShapedArray, dims: list[int]) -> ShapedArray:
    return ShapedArray(shape=dims)


@uses_shape_dsl(view_shape)
def view(x: Tensor, *dims: int) -> Tensor: ...


@shape_dsl_function
def reshape_shape(self: ShapedArray, dims: list[symint]) -> ShapedArray:
    return ShapedArray(shape=dims)


@shaped_array(shape="S")
class Array[S]:
    @uses_shape_dsl(reshape_shape)
    def reshape(self, *dims: int) -> "Array": ...


def viewed(t: Tensor[[2, 3, 4]], a: Array[[6, 4]]) -> None:
    reveal_type(view(t, 6, 4))  # E: revealed type: Tensor[[6, 4]]
    reveal_type(view(t, 24))  # E: revealed type: Tensor[[24]]
    reveal_type(a.reshape(4, 6))  # E: revealed type: Array[[4, 6]]
    # An unpacked tuple of known length gives its elements one by one.
    reveal_type(view(t, *(6, 4)))  # E: revealed type: Tensor[[6, 4]]
    reveal_type(view(*(t, 24)))  # E: revealed type: Tensor[[24]]
    reveal_type(last(*(t, 2)))  # E: revealed type: Tensor[[3, 4]]
