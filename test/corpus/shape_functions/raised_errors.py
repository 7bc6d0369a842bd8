# A shape function that raises `Error(message)` at a call reports the message there; the
# call keeps its declared result type.
from typing import reveal_type

from dimkits import IntVar, shaped_array, uses_shape_dsl
from dimkits.dsl import Error, ShapedArray, shape_dsl_function


@shaped_array(shape="S")
class Tensor[S]: ...


@shape_dsl_function
def matmul_shape(a: ShapedArray, b: ShapedArray) -> ShapedArray:
    if len(a.shape) != 2 or len(b.shape) != 2:
        raise Error("matmul expects two matrices")
    if a.shape[1] != b.shape[0]:
        raise Error("inner dimensions differ: " + str(a.shape[1]) + " vs " + str(b.shape[0]))
    return ShapedArray(shape=[a.shape[0], b.shape[1]])


@uses_shape_dsl(matmul_shape)
def matmul(a: Tensor, b: Tensor) -> Tensor: ...


def use(x: Tensor[[2, 3]], y: Tensor[[3, 5]], z: Tensor[[4, 5]], v: Tensor[[4]]) -> None:
    reveal_type(matmul(x, y))  # E: revealed type: Tensor[[2, 5]]
    matmul(x, z)  # E: inner dimensions differ: 3 vs 4
    matmul(v, y)  # E: matmul expects two matrices
    # A division by zero inside the shape function is the shape function's error.
    split(x, 0)  # E: split_shape: division by zero


@shape_dsl_function
def split_shape(a: ShapedArray, parts: int) -> ShapedArray:
    return ShapedArray(shape=[a.shape[0] // parts] + a.shape[1:])


@uses_shape_dsl(split_shape)
def split(a: Tensor, parts: int) -> Tensor: ...


def generic[N: IntVar, M: IntVar, K: IntVar](
    a: Tensor[[N, M]], b: Tensor[[M, K]], c: Tensor[[K, N]]
) -> None:
    reveal_type(matmul(a, b))  # E: revealed type: Tensor[[N, K]]
    # Two different dimension variables are not known to be equal.
    matmul(a, c)  # E: inner dimensions differ: Int[M] vs Int[K]
