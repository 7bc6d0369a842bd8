# A generator binder over a parameter holds that parameter's elements: a use its elements cannot
# take is reported at the binder, as a fault of the parameter's annotation, and every such use
# is reported.
from dimkits import IntTuple, IntTuples, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def dims_of_shapes(xs: IntTuples) -> IntTuple:
    # E: generator item dimension operation requires an `IntTuple` or `Flag[tuple[int, ...]]` source
    return dsl.IntTuple(x for x in xs)


@type_shape_dsl_function
def shapes_of_dims(x: IntTuple) -> IntTuples:
    # E: generator item shape operation requires an `IntTuples` source
    # E: generator item shape operation requires an `IntTuples` source
    return dsl.IntTuples(dsl.concat(d, d) for d in x)


@type_shape_dsl_function
def shapes_of_flags(f: tuple[int, ...]) -> IntTuples:
    # E: generator item shape operation requires an `IntTuples` source
    return dsl.IntTuples(dsl.concat(d, dsl.IntTuple((1,))) for d in f)


@type_shape_dsl_function
def flags_of_shapes(xs: IntTuples, y: IntTuple) -> IntTuple:
    # E: generator item Flag operation requires an `IntTuple` or `Flag[tuple[int, ...]]` source
    return y[len(tuple(x for x in xs)):]


# Elements used as their sources hold them are accepted.
@type_shape_dsl_function
def lengths(xs: IntTuples) -> IntTuple:
    return dsl.IntTuple(len(x) for x in xs)


@type_shape_dsl_function
def pairs(x: IntTuple, f: tuple[int, ...]) -> IntTuple:
    return dsl.IntTuple(d + e for d, e in zip(x, f))
