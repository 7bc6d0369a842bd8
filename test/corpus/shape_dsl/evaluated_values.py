# What shape-function values evaluate to at a call: indexes and slices of shapes with an open
# middle, bounds past the 64-bit range, `len`, `prod`, `range` steps, `abs`, `.index` and
# conditional values; a value not known at the call leaves the declared result.
from typing import Literal, reveal_type

from dimkits import Int, IntTuple, IntTuples, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def at(x: IntTuple, i: int) -> Int:
    return x[i]


@type_shape_dsl_function
def first(x: IntTuple) -> Int:
    return x[0]


@type_shape_dsl_function
def last(x: IntTuple) -> Int:
    return x[-1]


@type_shape_dsl_function
def far(x: IntTuple) -> Int:
    return x[99999999999999999999]


@type_shape_dsl_function
def member(xs: IntTuples, i: int) -> IntTuple:
    return xs[i]


@type_shape_dsl_function
def from_one(x: IntTuple) -> IntTuple:
    return x[1:]


@type_shape_dsl_function
def from_last(x: IntTuple) -> IntTuple:
    return x[-1:]


@type_shape_dsl_function
def but_last(x: IntTuple) -> IntTuple:
    return x[:-1]


@type_shape_dsl_function
def last_two(x: IntTuple) -> IntTuple:
    return x[-2:]


@type_shape_dsl_function
def backwards(x: IntTuple) -> IntTuple:
    return x[3:1]


@type_shape_dsl_function
def far_bounds(x: IntTuple) -> IntTuple:
    return x[-99999999999999999999:99999999999999999999]


@type_shape_dsl_function
def rank(x: IntTuple) -> Int:
    return len(x)


@type_shape_dsl_function
def size(x: IntTuple) -> Int:
    return dsl.prod(x)


@type_shape_dsl_function
def zero_step(x: IntTuple, a: int) -> IntTuple:
    return dsl.IntTuple(x[i] for i in range(0, a, 0))


@type_shape_dsl_function
def unknown_step(x: IntTuple, a: int) -> IntTuple:
    return dsl.IntTuple(x[i] for i in range(0, 2, a))


@type_shape_dsl_function
def by_zero(x: IntTuple, a: int) -> IntTuple:
    if a // 0 == 1:  # E: Cannot divide by zero
        return x
    return x


@type_shape_dsl_function
def smallest_magnitude(x: IntTuple) -> IntTuple:
    if abs(-9223372036854775808) == 1:
        return x
    return x


@type_shape_dsl_function
def first_position(x: IntTuple) -> Int:
    return x[(1, 2, 1).index(1)]


@type_shape_dsl_function
def undecided(x: IntTuple, a: int) -> IntTuple:
    return dsl.IntTuple((x[0] if a == 1 else x[0],))


@type_shape_dsl_function
def with_unknown_member(x: IntTuple, xs: IntTuples, i: int) -> IntTuples:
    return dsl.IntTuples((xs[i], x))


def at_some[S: IntTuple](t: S) -> IntTuple[at(S, int)]: ...
def at_five[S: IntTuple](t: S) -> IntTuple[at(S, Literal[5])]: ...
def at_minus_four[S: IntTuple](t: S) -> IntTuple[at(S, Literal[-4])]: ...
def at_minus_three[S: IntTuple](t: S) -> IntTuple[at(S, Literal[-3])]: ...
def first_of[S: IntTuple](t: S) -> IntTuple[first(S)]: ...
def last_of[S: IntTuple](t: S) -> IntTuple[last(S)]: ...
def far_of[S: IntTuple](t: S) -> IntTuple[far(S)]: ...
def member_some[S: tuple[IntTuple, IntTuple]](t: S) -> tuple[member(S, int)]: ...
def member_minus_three[S: tuple[IntTuple, IntTuple]](t: S) -> tuple[member(S, Literal[-3])]: ...
def from_one_of[S: IntTuple](t: S) -> tuple[from_one(S)]: ...
def from_last_of[S: IntTuple](t: S) -> tuple[from_last(S)]: ...
def but_last_of[S: IntTuple](t: S) -> tuple[but_last(S)]: ...
def last_two_of[S: IntTuple](t: S) -> tuple[last_two(S)]: ...
def backwards_of[S: IntTuple](t: S) -> tuple[backwards(S)]: ...
def far_bounds_of[S: IntTuple](t: S) -> tuple[far_bounds(S)]: ...
def rank_of[S: IntTuple](t: S) -> IntTuple[rank(S)]: ...
def size_of[S: IntTuple](t: S) -> IntTuple[size(S)]: ...
def zero_step_of[S: IntTuple](t: S) -> tuple[zero_step(S, int)]: ...
def unknown_step_of[S: IntTuple](t: S) -> tuple[unknown_step(S, int)]: ...
def by_zero_of[S: IntTuple](t: S) -> tuple[by_zero(S, int)]: ...
def smallest_magnitude_of[S: IntTuple](t: S) -> tuple[smallest_magnitude(S)]: ...
def first_position_of[S: IntTuple](t: S) -> IntTuple[first_position(S)]: ...
def undecided_of[S: IntTuple](t: S) -> tuple[undecided(S, int)]: ...
def with_unknown_member_of[S: IntTuple, R: tuple[IntTuple, IntTuple]](t: S, r: R) -> tuple[with_unknown_member(S, R, int)]: ...


def concrete(c: IntTuple[2, 3, 4], pair: tuple[IntTuple[1], IntTuple[2]]) -> None:
    reveal_type(at_some(c))  # E: revealed type: IntTuple[int]
    at_five(c)  # E: Cannot evaluate type-level shape DSL call: IntTuple index out of bounds
    at_minus_four(c)  # E: Cannot evaluate type-level shape DSL call: IntTuple index out of bounds
    reveal_type(at_minus_three(c))  # E: revealed type: IntTuple[2]
    far_of(c)  # E: Cannot evaluate type-level shape DSL call: IntTuple index out of bounds
    reveal_type(member_some(pair))  # E: revealed type: tuple[IntTuple]
    member_minus_three(pair)  # E: Cannot evaluate type-level shape DSL call: `IntTuples` index out of bounds
    reveal_type(far_bounds_of(c))  # E: revealed type: tuple[IntTuple[2, 3, 4]]
    reveal_type(rank_of(c))  # E: revealed type: IntTuple[3]
    zero_step_of(c)  # E: Cannot evaluate type-level shape DSL call: range() arg 3 must not be zero
    reveal_type(unknown_step_of(c))  # E: revealed type: tuple[IntTuple]
    by_zero_of(c)  # E: Cannot evaluate type-level shape DSL call: Flag integer division by zero
    reveal_type(smallest_magnitude_of(c))  # E: revealed type: tuple[IntTuple]
    reveal_type(first_position_of(c))  # E: revealed type: IntTuple[2]
    reveal_type(undecided_of(c))  # E: revealed type: tuple[IntTuple[int]]
    reveal_type(with_unknown_member_of(c, pair))  # E: revealed type: tuple[tuple[IntTuple, IntTuple[2, 3, 4]]]


def open_middle(
    u: IntTuple[*tuple[Int, ...], 5], p: IntTuple[2, 3, *tuple[Int, ...], 5], g: IntTuple
) -> None:
    reveal_type(first_of(u))  # E: revealed type: IntTuple[int]
    reveal_type(last_of(u))  # E: revealed type: IntTuple[5]
    reveal_type(from_one_of(p))  # E: revealed type: tuple[IntTuple[3, *tuple[int, ...], 5]]
    reveal_type(from_last_of(p))  # E: revealed type: tuple[IntTuple[5]]
    reveal_type(but_last_of(p))  # E: revealed type: tuple[IntTuple[2, 3, *tuple[int, ...]]]
    reveal_type(last_two_of(p))  # E: revealed type: tuple[IntTuple]
    reveal_type(backwards_of(g))  # E: revealed type: tuple[IntTuple[()]]
    reveal_type(rank_of(p))  # E: revealed type: IntTuple[int]
    reveal_type(size_of(g))  # E: revealed type: IntTuple[int]
