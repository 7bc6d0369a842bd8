# How the statements of a shape function run: an undecided test makes the whole result
# unknown, a failure ends the function where it happens, and a helper's outcome is the
# caller's.
from typing import reveal_type

from dimkits import IntTuple, IntVar, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def same_either_way(x: IntTuple) -> IntTuple:
    if len(x) == 2:
        return x
    return x


@type_shape_dsl_function
def by_rank(x: IntTuple) -> IntTuple:
    if len(x) == 0:
        return dsl.IntTuple((1,))
    elif len(x) == 1:
        return dsl.IntTuple((2,))
    else:
        return dsl.IntTuple((3,))


@type_shape_dsl_function
def first_branch_wins(x: IntTuple) -> IntTuple:
    if len(x) >= 0:
        return x
    elif x[5] == 1:
        return dsl.IntTuple((0,))
    return x


@type_shape_dsl_function
def unused_failure(x: IntTuple) -> IntTuple:
    d = x[3]
    return x


@type_shape_dsl_function
def message_in_parts(x: IntTuple) -> IntTuple:
    if len(x) == 0:
        return dsl.Invalid("no " "dimensions")
    return x


@type_shape_dsl_function
def gradual_helper(x: IntTuple) -> IntTuple:
    return dsl.IntTuple.gradual()


@type_shape_dsl_function
def calls_gradual(x: IntTuple) -> IntTuple:
    return gradual_helper(x)


@type_shape_dsl_function
def kept_after_if(x: IntTuple) -> IntTuple:
    if len(x) == 1:
        y = dsl.concat(x, x)
    else:
        y = x
    return y


def either[S: IntTuple](t: S) -> tuple[same_either_way(S)]: ...
def ranked[S: IntTuple](t: S) -> tuple[by_rank(S)]: ...
def first[S: IntTuple](t: S) -> tuple[first_branch_wins(S)]: ...
def unused[S: IntTuple](t: S) -> tuple[unused_failure(S)]: ...
def parts[S: IntTuple](t: S) -> tuple[message_in_parts(S)]: ...
def gradual[S: IntTuple](t: S) -> tuple[calls_gradual(S)]: ...
def kept[S: IntTuple](t: S) -> tuple[kept_after_if(S)]: ...


def known(one: IntTuple[4], two: IntTuple[2, 3], none: IntTuple[()]) -> None:
    reveal_type(either(two))  # E: revealed type: tuple[IntTuple[2, 3]]
    reveal_type(ranked(none))  # E: revealed type: tuple[IntTuple[1]]
    reveal_type(ranked(one))  # E: revealed type: tuple[IntTuple[2]]
    reveal_type(ranked(two))  # E: revealed type: tuple[IntTuple[3]]
    reveal_type(first(one))  # E: revealed type: tuple[IntTuple[4]]
    unused(two)  # E: Cannot evaluate type-level shape DSL call: IntTuple index out of bounds
    parts(none)  # E: Cannot evaluate type-level shape DSL call: no dimensions
    reveal_type(gradual(two))  # E: revealed type: tuple[IntTuple]
    reveal_type(kept(one))  # E: revealed type: tuple[IntTuple[4, 4]]
    reveal_type(kept(two))  # E: revealed type: tuple[IntTuple[2, 3]]


def open_rank(t: IntTuple) -> None:
    # Both paths return `t`, but the test cannot be decided, so nothing is known.
    reveal_type(either(t))  # E: revealed type: tuple[IntTuple]
    reveal_type(ranked(t))  # E: revealed type: tuple[IntTuple]
