# What a shape function computes at a call: integer division truncates, indexes and unpacking
# are checked against the list's length, and a condition must be a boolean (otherwise the call
# keeps its declared result type, silently).
from typing import reveal_type

from dimkits import shaped_array, uses_shape_dsl
from dimkits.dsl import Error, ShapedArray, shape_dsl_function


@shaped_array(shape="S")
class Tensor[S]: ...


@shape_dsl_function
def arith_shape(a: ShapedArray) -> ShapedArray:
    return ShapedArray(shape=[7 // 2, (0 - 7) // 2, (0 - 7) % 2, [10, 20, 30][0 - 1]])


@uses_shape_dsl(arith_shape)
def arith(a: Tensor) -> Tensor: ...


@shape_dsl_function
def pick_shape(a: ShapedArray, k: int) -> ShapedArray:
    return ShapedArray(shape=[[10, 20, 30][k]])


@uses_shape_dsl(pick_shape)
def pick(a: Tensor, k: int) -> Tensor: ...


@shape_dsl_function
def unpack_shape(a: ShapedArray) -> ShapedArray:
    x, y = [1, 2, 3]
    return a


@uses_shape_dsl(unpack_shape)
def unpack(a: Tensor) -> Tensor: ...


@shape_dsl_function
def slice_shape(a: ShapedArray) -> ShapedArray:
    return ShapedArray(shape=[1, 2, 3, 4][0 - 3 : 10] + [1, 2, 3, 4][3:1])


@uses_shape_dsl(slice_shape)
def sliced(a: Tensor) -> Tensor: ...


@shape_dsl_function
def remainder_shape(a: ShapedArray, k: int) -> ShapedArray:
    return ShapedArray(shape=[5 % k])


@uses_shape_dsl(remainder_shape)
def remainder(a: Tensor, k: int) -> Tensor: ...


# Lists are never equal, not even to themselves; membership does not look into nested lists;
# `and` does not evaluate its right side after a false left one.
@shape_dsl_function
def tests_shape(a: ShapedArray) -> ShapedArray:
    if [1, 2] == [1, 2]:
        raise Error("lists equal")
    if 2 in [[2]]:
        raise Error("nested membership")
    if not (2 in [1, 2]):
        raise Error("membership failed")
    if False and 5:
        raise Error("and evaluated")
    return a


@uses_shape_dsl(tests_shape)
def tests(a: Tensor) -> Tensor: ...


@shape_dsl_function
def int_condition_shape(a: ShapedArray) -> ShapedArray:
    if 1:  # E: Integer literal used as condition
        raise Error("one taken as true")
    return a


@uses_shape_dsl(int_condition_shape)
def int_condition(a: Tensor) -> Tensor: ...


def use(x: Tensor[[2, 3]]) -> None:
    reveal_type(arith(x))  # E: revealed type: Tensor[[3, -3, -1, 30]]
    reveal_type(pick(x, -1))  # E: revealed type: Tensor[[30]]
    pick(x, -4)  # E: pick_shape: index -1 out of bounds for list of length 3
    pick(x, 3)  # E: pick_shape: index 3 out of bounds for list of length 3
    unpack(x)  # E: unpack_shape: tuple unpack expected 2 values but got 3
    reveal_type(sliced(x))  # E: revealed type: Tensor[[2, 3, 4]]
    remainder(x, 0)  # E: remainder_shape: modulo by zero
    reveal_type(tests(x))  # E: revealed type: Tensor[[2, 3]]
    reveal_type(int_condition(x))  # E: revealed type: Tensor[tuple[Unknown, ...]] # !E: one taken as true
