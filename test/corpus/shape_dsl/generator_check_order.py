# When a generator in a shape function breaks more than one rule, the error reported is the
# first rule it breaks: the clause's `async` before its filters, a `zip` source before its
# target, and a `zip` target's length before its names.
from dimkits import IntTuple, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def async_and_filters(x: IntTuple) -> IntTuple:
    return dsl.IntTuple(d async for d in x if d if d)  # E: async generators are not supported  # E: is not an async iterable


@type_shape_dsl_function
def short_target_repeating_a_name(x: IntTuple, y: IntTuple) -> IntTuple:
    return dsl.IntTuple(a for a, a, b in zip(x, y))  # E: generator tuple target arity must match the number of `zip` sources  # E: Cannot unpack


@type_shape_dsl_function
def list_source_and_one_name(x: IntTuple) -> IntTuple:
    return dsl.IntTuple(a for a in zip(x, [1, 2]))  # E: generator source must be an IntTuple, IntTuples, Flag sequence, or `zip(...)`


@type_shape_dsl_function
def repeated_binder(x: IntTuple, y: IntTuple) -> IntTuple:
    return dsl.IntTuple(a for a, a in zip(x, y))  # E: generator tuple target names must be distinct
