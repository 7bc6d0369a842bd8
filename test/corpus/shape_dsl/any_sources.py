# `any(...)` iterates one shape or one Flag sequence; lists of shapes and `zip(...)` are for the
# constructors, and its messages say so.
from dimkits import IntTuple, IntTuples, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def any_of_shape(x: IntTuple, t: tuple[int, ...]) -> IntTuple:  # !E: type_shape_dsl_function
    if any(d == 1 for d in x) or any(k == 2 for k in t):
        return x
    return x


@type_shape_dsl_function
def any_of_derived_shapes(x: IntTuple) -> IntTuple:
    ys = dsl.IntTuples((x, x))
    if any(len(s) == 2 for s in ys):  # E: generator source must be an IntTuple or Flag sequence
        return x
    return x


@type_shape_dsl_function
def any_of_shapes_parameter(x: IntTuple, xs: IntTuples) -> IntTuple:
    if any(len(s) == 2 for s in xs):  # E: generator source must be an `IntTuple` or Flag sequence
        return x
    return x


@type_shape_dsl_function
def constructor_of_derived_shapes(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    ys = dsl.IntTuples((x, x))
    return dsl.IntTuple(len(s) for s in ys)


@type_shape_dsl_function
def any_of_dimension(x: IntTuple) -> IntTuple:
    d = dsl.prod(x)
    if any(a == 1 for a in d):  # E: generator source must be an IntTuple or Flag sequence
        return x
    return x


@type_shape_dsl_function
def any_of_list(x: IntTuple) -> IntTuple:
    if any(a == 1 for a in [1, 2]):  # E: generator source must be an IntTuple, Flag sequence, or `zip(...)`
        return x
    return x


@type_shape_dsl_function
def any_of_shapes_call(x: IntTuple) -> IntTuple:
    # E: Flag sequence must be a Flag value, tuple display, `tuple(...)`, or `range(...)`
    if any(len(s) == 1 for s in dsl.IntTuples((x, x))):
        return x
    return x


@type_shape_dsl_function
def any_with_two_clauses(x: IntTuple) -> IntTuple:
    if any(a == b for a in x for b in x):  # E: `any` generators require exactly one `for` clause
        return x
    return x


@type_shape_dsl_function
def any_with_two_filters(x: IntTuple) -> IntTuple:
    if any(a == 1 for a in x if a == 2 if a == 3):  # E: `any` generators support at most one `if` filter
        return x
    return x


@type_shape_dsl_function
def nested_zip(x: IntTuple, y: IntTuple) -> IntTuple:
    # E: `zip` sources are only supported in constructor generators
    return dsl.IntTuple(a for a, b in zip(x, zip(x, y)))


@type_shape_dsl_function
def constructor_of_list(x: IntTuple) -> IntTuple:
    return dsl.IntTuple(d for d in [1, 2])  # E: generator source must be an IntTuple, IntTuples, Flag sequence, or `zip(...)`
