# What a shape function returns is judged by what the returned expression computes: an index
# of a shape is a dimension, a slice or a shape operation a shape; an index written where a
# shape stands must be a slice.
from typing import Any

from dimkits import Int, IntTuple, IntTuples, type_shape_dsl_function
from dimkits import dsl
from dimkits.dsl import IntTuple as Shape


@type_shape_dsl_function
def index_for_shape(x: IntTuple) -> IntTuple:
    # E: returned expression requires a result in the `IntTuple` domain # E: Returned type
    return x[0]


@type_shape_dsl_function
def slice_for_dimension(x: IntTuple) -> Int:
    # E: returned expression requires a result in the `Int` domain # E: Returned type
    return x[1:]


@type_shape_dsl_function
def shapes_for_shape(x: IntTuple) -> IntTuple:
    return dsl.IntTuples((x, x))  # E: returned expression requires a result in the `IntTuple` domain


@type_shape_dsl_function
def fitting(x: IntTuple, xs: IntTuples) -> IntTuple:  # !E: type_shape_dsl_function
    if x[0] == 1:
        return x[1:]
    return dsl.concat(xs[0], x[:1])


@type_shape_dsl_function
def index_as_shape(x: IntTuple, y: IntTuple) -> IntTuple:
    return dsl.concat(x[0], y)  # E: IntTuple shape expression subscripts must use slice syntax


@type_shape_dsl_function
def index_in_shapes(x: IntTuple) -> IntTuples:
    return dsl.IntTuples((x, x[-1]))  # E: IntTuple shape expression subscripts must use slice syntax


@type_shape_dsl_function
def dimension_in_shapes(x: IntTuple) -> IntTuples:
    n = dsl.prod(x)
    return dsl.IntTuples((x, n))  # E: shape expression names must be `IntTuple` parameters or shape locals


# Tests and Flag sequences have no result domain.
@type_shape_dsl_function
def returned_range(x: IntTuple) -> Int:
    return range(3)  # E: return value must be a bare parameter name, gradual return # E: Returned type


# A call of no intrinsic is a call of another shape function, whatever its callee.
@type_shape_dsl_function
def returned_method(x: IntTuple, t: tuple[int, ...], k: int) -> Int:
    return t.count(k)  # E: DSL helper callee must be a validated `@type_shape_dsl_function`


@type_shape_dsl_function
def returned_literal_argument(x: IntTuple, t: tuple[int, ...]) -> Int:
    # E: helper arguments must be bare parameter or local names
    return t.count(1)


# A gradual return is known by the class whose `gradual` is called, however it is named.
class Mine:
    class IntTuple:
        @staticmethod
        def gradual() -> Any: ...


@type_shape_dsl_function
def gradual_through_alias(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    if len(x) > 2:
        return Shape.gradual()
    return x


@type_shape_dsl_function
def gradual_of_another_class(x: IntTuple) -> IntTuple:
    if len(x) > 2:
        return Mine.IntTuple.gradual()  # E: DSL helper callee must be a validated `@type_shape_dsl_function`
    return x


# A literal, a unary operation or a conditional is no result: only names, computed
# dimensions and shapes, gradual and invalid markers and helper results are.
@type_shape_dsl_function
def returned_integer_literal(x: Int) -> Int:
    return 1  # E: return value must be a bare parameter name, gradual return


@type_shape_dsl_function
def returned_negative_literal(x: Int) -> Int:
    return -1  # E: return value must be a bare parameter name, gradual return


@type_shape_dsl_function
def returned_negated_parameter(x: Int) -> Int:
    return -x  # E: return value must be a bare parameter name, gradual return


@type_shape_dsl_function
def returned_conditional(x: Int, y: Int, f: bool) -> Int:
    return x if f else y  # E: return value must be a bare parameter name, gradual return


@type_shape_dsl_function
def returned_chosen_local(x: Int, y: Int, f: bool) -> Int:  # !E: type_shape_dsl_function
    z = x if f else y
    return z


@type_shape_dsl_function
def returned_literal_sum(x: Int) -> Int:  # !E: type_shape_dsl_function
    return x + 1
