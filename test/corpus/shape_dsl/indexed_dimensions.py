# Where one dimension is read, an index must pick it out of an `IntTuple`: a slice, or an item
# of an `IntTuples` value, is a whole shape, and the value indexed is what is wrong.
from dimkits import Int, IntTuple, IntTuples, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def item_as_element(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return dsl.IntTuple((x[0], x[-1] + 1))


@type_shape_dsl_function
def slice_as_element(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((x[1:],))  # E: indexed dimension source must be an `IntTuple` value


@type_shape_dsl_function
def slice_as_operand(x: IntTuple) -> IntTuple:
    # E: indexed dimension source must be an `IntTuple` value
    return dsl.IntTuple((x[1:] + 1,))  # E: `+` is not supported


@type_shape_dsl_function
def shapes_item_as_operand(xs: IntTuples) -> IntTuple:
    # E: indexed dimension source must be an `IntTuple` value
    return dsl.IntTuple((xs[0] * 2,))


@type_shape_dsl_function
def tuple_operand(x: IntTuple) -> IntTuple:
    s = (1, 2)
    return dsl.IntTuple((1 + s,))  # E: dimension arithmetic operands must be integer values # E: `+` is not supported


# A literal of another kind is no dimension at all, as an element or as an operand.
@type_shape_dsl_function
def string_element(x: IntTuple) -> IntTuple:
    return dsl.IntTuple(("a",))  # E: `IntTuple` elements must be dimensions, integer literals, or indexed IntTuple values


@type_shape_dsl_function
def none_element(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((None,))  # E: `IntTuple` elements must be dimensions, integer literals, or indexed IntTuple values


@type_shape_dsl_function
def tuple_element(x: IntTuple) -> IntTuple:
    return dsl.IntTuple(((1, 2),))  # E: `IntTuple` elements must be dimensions, integer literals, or indexed IntTuple values


@type_shape_dsl_function
def string_items(x: IntTuple) -> IntTuple:
    # E: `IntTuple` elements must be dimensions, integer literals, or indexed IntTuple values
    return dsl.IntTuple("a" for _ in range(2))


@type_shape_dsl_function
def none_operand(x: IntTuple) -> IntTuple:
    # E: `IntTuple` elements must be dimensions, integer literals, or indexed IntTuple values
    return dsl.IntTuple((x[0] + None,))  # E: `+` is not supported


@type_shape_dsl_function
def bool_operand(x: IntTuple) -> IntTuple:
    # E: `IntTuple` elements must be dimensions, integer literals, or indexed IntTuple values
    return dsl.IntTuple((x[0] + True,))
