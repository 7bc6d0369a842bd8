# A registered shaped-array class whose shape argument is a shape function's call stays a class
# type in the signature and becomes a shaped array once a call evaluates the shape.
from typing import reveal_type

from dimkits import IntTuple, IntVar, shaped_array, type_shape_dsl_function
from dimkits import dsl


@shaped_array(shape="S", builtin_indexing=True)
class Tensor[S]: ...


@shaped_array(shape="S")
class Bounded[S: IntTuple]: ...


@shaped_array(shape="S")
class Typed[D, S]: ...


@type_shape_dsl_function
def swapped(x: IntTuple) -> IntTuple:
    return dsl.rearrange("a b -> b a", x)


@type_shape_dsl_function
def flattened(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((dsl.prod(x),))


def transpose[S: IntTuple](x: Tensor[S]) -> Tensor[swapped(S)]: ...
def flatten[S: IntTuple](x: Bounded[S]) -> Bounded[flattened(S)]: ...
def flatten_typed[D, S: IntTuple](x: Typed[D, S]) -> Typed[D, flattened(S)]: ...


reveal_type(transpose)  # E: revealed type: [S: IntTuple](x: Tensor[S]) -> Tensor[swapped(S)]


def use[N: IntVar](
    t: Tensor[[2, 3]], cube: Tensor[[2, 3, 4]], b: Bounded[[2, N]], d: Typed[str, [4, 5]]
) -> None:
    reveal_type(transpose(t))  # E: revealed type: Tensor[[3, 2]]
    reveal_type(transpose(t)[0])  # E: revealed type: Tensor[[2]]
    reveal_type(flatten(b))  # E: revealed type: Bounded[[2 * N]]
    reveal_type(flatten_typed(d))  # E: revealed type: Typed[str, [20]]
    transpose(cube)  # E: Cannot evaluate type-level shape DSL call
