# Integers computed at a call: lengths, positions and membership of ranges without listing
# them, Flag integers with Python's floor division and modulo, overflow (unknown for Flag
# integers, some dimension for dimensions), and division by a literal zero, which fails in
# the domain the body computes in even where the call does not know the dividend.
from typing import reveal_type

from dimkits import IntTuple, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def lengths(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((len(range(0, 10, 3)), len(range(10, 0, -3)), len(range(5, 5))))


@type_shape_dsl_function
def positions(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((range(0, 10, 3).index(9), range(0, 10, 3).count(9), range(0, 10, 3).count(8)))


@type_shape_dsl_function
def missing_position(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((range(0, 10, 3).index(8),))


@type_shape_dsl_function
def membership(x: IntTuple) -> IntTuple:
    if 1 in range(10, 0, -3):
        if 0 in range(10, 0, -3):
            return dsl.IntTuple((0,))
        return dsl.IntTuple((1,))
    return dsl.IntTuple((2,))


@type_shape_dsl_function
def floors(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((-7 // 2, -7 % 2, 7 % -2, 5 % -1))


@type_shape_dsl_function
def flag_overflow(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((9223372036854775807 + 1,))


@type_shape_dsl_function
def dimension_overflow(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((x[0] + 1,))


@type_shape_dsl_function
def flag_by_zero(x: IntTuple, a: int) -> IntTuple:
    if a % 0 == 1:  # E: Cannot divide by zero
        return x
    return x


@type_shape_dsl_function
def dimension_by_zero(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((x[0] // 0,))  # E: Cannot divide by zero


@type_shape_dsl_function
def pair_sums(x: IntTuple, y: IntTuple) -> IntTuple:
    return dsl.IntTuple(d + e for d, e in zip(x, y))


def lengths_of[S: IntTuple](t: S) -> tuple[lengths(S)]: ...
def positions_of[S: IntTuple](t: S) -> tuple[positions(S)]: ...
def missing_position_of[S: IntTuple](t: S) -> tuple[missing_position(S)]: ...
def membership_of[S: IntTuple](t: S) -> tuple[membership(S)]: ...
def floors_of[S: IntTuple](t: S) -> tuple[floors(S)]: ...
def flag_overflow_of[S: IntTuple](t: S) -> tuple[flag_overflow(S)]: ...
def dimension_overflow_of[S: IntTuple](t: S) -> tuple[dimension_overflow(S)]: ...
def flag_by_zero_of[S: IntTuple](t: S) -> tuple[flag_by_zero(S, int)]: ...
def dimension_by_zero_of[S: IntTuple](t: S) -> tuple[dimension_by_zero(S)]: ...
def pair_sums_of[S: IntTuple, T: IntTuple](t: S, u: T) -> tuple[pair_sums(S, T)]: ...


def calls(c: IntTuple[2, 3, 4], big: IntTuple[9223372036854775807], g: IntTuple, p: IntTuple[10, 20]) -> None:
    reveal_type(lengths_of(c))  # E: revealed type: tuple[IntTuple[4, 4, 0]]
    reveal_type(positions_of(c))  # E: revealed type: tuple[IntTuple[3, 1, 0]]
    missing_position_of(c)  # E: Cannot evaluate type-level shape DSL call: Flag sequence `.index` value `8` was not found
    reveal_type(membership_of(c))  # E: revealed type: tuple[IntTuple[1]]
    reveal_type(floors_of(c))  # E: revealed type: tuple[IntTuple[-4, 1, -1, 0]]
    reveal_type(flag_overflow_of(c))  # E: revealed type: tuple[IntTuple[int]]
    reveal_type(dimension_overflow_of(big))  # E: revealed type: tuple[IntTuple[int]]
    flag_by_zero_of(c)  # E: Cannot evaluate type-level shape DSL call: Flag integer modulo by zero
    dimension_by_zero_of(c)  # E: Cannot evaluate type-level shape DSL call: dimension integer division by zero
    # The first dimension of a shape of unknown rank is not known, and still a dimension.
    dimension_by_zero_of(g)  # E: Cannot evaluate type-level shape DSL call: dimension integer division by zero
    # The shorter source ends the iteration; it was complete, so the result is exact.
    reveal_type(pair_sums_of(c, p))  # E: revealed type: tuple[IntTuple[12, 23]]
