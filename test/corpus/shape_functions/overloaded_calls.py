# An overloaded function gets the result of a call from the shape function of the overload the
# call chose (an overload's own link, else the one of the overload set).
from typing import Any, overload, reveal_type

from dimkits import shaped_array, uses_shape_dsl
from dimkits.dsl import Error, ShapedArray, prod, shape_dsl_function, symint


@shaped_array(shape="S")
class Tensor[S]: ...


@shape_dsl_function
def flatten_shape(x: ShapedArray) -> ShapedArray:
    return ShapedArray(shape=[prod(x.shape)])


@shape_dsl_function
def rows_shape(x: ShapedArray, n: int) -> ShapedArray:
    if n > x.shape[0]:
        raise Error("too many rows")
    return ShapedArray(shape=[n] + x.shape[1:])


@overload
@uses_shape_dsl(flatten_shape)
def flatten(x: Tensor) -> Tensor: ...
@overload
def flatten(x: int) -> int: ...
def flatten(x: Any) -> Any: ...


class Table:
    @overload
    def rows(self, x: Tensor, n: int) -> Tensor: ...
    @overload
    def rows(self, x: Tensor, n: str) -> str: ...
    @uses_shape_dsl(rows_shape)
    def rows(self, x: Any, n: Any) -> Any: ...


def use(t: Tensor[[2, 3, 4]], table: Table) -> None:
    reveal_type(flatten(t))  # E: revealed type: Tensor[[24]]
    reveal_type(flatten(3))  # E: revealed type: int
    reveal_type(table.rows(t, 1))  # E: revealed type: Tensor[[1, 3, 4]]
    table.rows(t, 5)  # E: too many rows
