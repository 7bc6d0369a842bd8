# The calls a Flag expression may make take a fixed number of arguments: `.count` and `.index`
# of a Flag sequence one, `range` one to three, `tuple` one generator. Each wrong count is
# refused when the shape function is declared, at the argument list; the checker's own call
# check reports the call as well.
from dimkits import IntTuple, type_shape_dsl_function


@type_shape_dsl_function
def count_of_two(x: IntTuple, t: tuple[int, ...]) -> IntTuple:
    if t.count(1, 2) == 1:  # E: Flag sequence `.count` requires exactly one positional argument # E: Expected 1 positional argument, got 2
        return x
    return x


@type_shape_dsl_function
def index_of_none(x: IntTuple, t: tuple[int, ...]) -> IntTuple:
    if t.index() == 1:  # E: Flag sequence `.index` requires exactly one positional argument # E: Missing positional argument `value`
        return x
    return x


@type_shape_dsl_function
def index_of_one(x: IntTuple, t: tuple[int, ...]) -> IntTuple:  # !E: type_shape_dsl_function
    if t.index(1) == 0:
        return x
    return x


@type_shape_dsl_function
def empty_range(x: IntTuple) -> IntTuple:
    if 1 in range():  # E: `range` requires one to three positional arguments # E: No matching overload found for function `range.__new__`
        return x
    return x


@type_shape_dsl_function
def range_of_four(x: IntTuple) -> IntTuple:
    if 1 in range(1, 2, 3, 4):  # E: `range` requires one to three positional arguments # E: No matching overload found for function `range.__new__`
        return x
    return x


@type_shape_dsl_function
def tuple_of_two(x: IntTuple, t: tuple[int, ...]) -> IntTuple:
    if tuple(t, t).count(1) == 1:  # E: `tuple` requires exactly one positional generator argument # E: Expected 1 positional argument, got 2
        return x
    return x


@type_shape_dsl_function
def tuple_of_a_list(x: IntTuple) -> IntTuple:
    if tuple([1, 2]).count(1) == 1:  # E: `tuple` argument must be a bounded generator
        return x
    return x
