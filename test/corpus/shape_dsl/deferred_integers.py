# An integer local computed from a parameter and literals (`k + 1`, `len(x)`) is a dimension or
# a Flag integer (a count, an axis) as its first decisive use says: a dimension in a shape or a
# return, a Flag integer in `range`, an index or a comparison with a plain integer, and the
# domain of the parameter when it is passed to another shape function. One local cannot be
# both.
from typing import reveal_type

from dimkits import Int, IntTuple, IntTuples, type_shape_dsl_function
from dimkits import dsl


# Used as a dimension: from an `Int` parameter, and from a `Flag[int]` parameter.
@type_shape_dsl_function
def grown(x: IntTuple, k: Int) -> IntTuple:  # !E: type_shape_dsl_function
    m = k + 1
    return dsl.IntTuple((m,))


@type_shape_dsl_function
def flag_grown(x: IntTuple, a: int) -> IntTuple:  # !E: type_shape_dsl_function
    m = a + 1
    return dsl.IntTuple((m,))


@type_shape_dsl_function
def plus_one(x: IntTuple, a: int) -> Int:  # !E: type_shape_dsl_function
    m = a + 1
    return m


# Used as a Flag integer: a count, and an axis to leave out.
@type_shape_dsl_function
def counted(x: IntTuple, a: int) -> IntTuple:  # !E: type_shape_dsl_function
    m = a + 1
    return dsl.IntTuple(1 for _ in range(m))


@type_shape_dsl_function
def without_last(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    last = len(x) - 1
    return dsl.IntTuple(x[i] for i in range(len(x)) if i != last)


@type_shape_dsl_function
def picked(x: IntTuple, a: int) -> IntTuple:  # !E: type_shape_dsl_function
    i = a - 1
    return dsl.IntTuple((x[i],))


# A `range` over which shapes are built counts dimensions when it reads one, Flag integers
# otherwise.
@type_shape_dsl_function
def columns(x: IntTuple, k: Int) -> IntTuples:  # !E: type_shape_dsl_function
    n = k + 1
    return dsl.IntTuples(dsl.IntTuple((d,)) for d in range(n))


@type_shape_dsl_function
def flag_columns(x: IntTuple, a: int) -> IntTuples:  # !E: type_shape_dsl_function
    n = a + 1
    return dsl.IntTuples(dsl.IntTuple((d,)) for d in range(n))


# A dimension parameter does not become a Flag integer through a local.
@type_shape_dsl_function
def dimension_as_count(x: IntTuple, k: Int) -> IntTuple:
    m = k + 1  # E: Flag operation requires a compatible Flag parameter
    return dsl.IntTuple(1 for _ in range(m))


# Both roles: the error stands at the local's value.
@type_shape_dsl_function
def both_in_one(x: IntTuple, k: Int) -> IntTuple:
    m = k + 1  # E: an integer local cannot be used as both a dimension and a Flag value
    return dsl.IntTuple(m for _ in range(m))


@type_shape_dsl_function
def counted_then_returned(x: IntTuple, a: int) -> Int:
    m = a * 2  # E: an integer local cannot be used as both a dimension and a Flag value
    r = range(m)
    return m


@type_shape_dsl_function
def length_both_ways(x: IntTuple) -> IntTuple:
    n = len(x)  # E: an integer local cannot be used as both a dimension and a Flag value
    return dsl.IntTuple(n for _ in range(n))


# A copy shares the local's role.
@type_shape_dsl_function
def copied(x: IntTuple, a: int) -> IntTuple:
    m = a + 1  # E: an integer local cannot be used as both a dimension and a Flag value
    c = m
    r = range(c)
    return dsl.IntTuple((m,))


# Tests decide too: `is_concrete_int` asks about a dimension, a comparison with a dimension
# compares dimensions, `in` and a comparison with a plain integer compare Flag integers.
@type_shape_dsl_function
def concrete_then_counted(x: IntTuple, k: Int) -> IntTuple:
    m = k + 1  # E: an integer local cannot be used as both a dimension and a Flag value
    if dsl.is_concrete_int(m):
        return dsl.IntTuple(1 for _ in range(m))
    return x


@type_shape_dsl_function
def same_as_first(x: IntTuple, k: Int) -> IntTuple:  # !E: type_shape_dsl_function
    m = k + 1
    if m == x[0]:
        return dsl.IntTuple((m,))
    return x


@type_shape_dsl_function
def small_then_shaped(x: IntTuple, a: int) -> IntTuple:
    m = a + 1  # E: an integer local cannot be used as both a dimension and a Flag value
    if m < 3:
        return dsl.IntTuple((m,))
    return x


# A local read by a dimension defaults to a dimension as well, so that nothing conflicts when
# no use decides either of them.
@type_shape_dsl_function
def unused(x: IntTuple, k: Int) -> IntTuple:  # !E: type_shape_dsl_function
    c = 2
    m = c + 1
    n = m + k
    return x


# The value is checked with the names its assignment saw, not a generator binder's.
@type_shape_dsl_function
def repeated(x: IntTuple, k: Int) -> IntTuple:  # !E: type_shape_dsl_function
    i = k
    m = i + 1
    return dsl.IntTuple(m for i in range(2))


# Where the branches of an `if` meet, the local of both branches is one integer: its use after
# the `if` decides both values.
@type_shape_dsl_function
def either(x: IntTuple, k: Int, wide: bool) -> IntTuple:  # !E: type_shape_dsl_function
    if wide:
        m = k + 2
    else:
        m = k + 1
    return dsl.IntTuple((m,))


@type_shape_dsl_function
def either_count(x: IntTuple, k: Int, wide: bool) -> IntTuple:
    if wide:
        m = k + 2  # E: Flag operation requires a compatible Flag parameter
    else:
        m = k + 1  # E: Flag operation requires a compatible Flag parameter
    return dsl.IntTuple(1 for _ in range(m))


@type_shape_dsl_function
def split_roles(x: IntTuple, k: Int, wide: bool) -> IntTuple:
    if wide:
        m = k + 2
        y = dsl.IntTuple((m,))
    else:
        m = k + 1  # E: an integer local cannot be used as both a dimension and a Flag value
        r = range(m)
    return x


@type_shape_dsl_function
def decided_in_one_branch(x: IntTuple, k: Int, wide: bool) -> IntTuple:
    if wide:
        m = k + 2  # E: an integer local cannot be used as both a dimension and a Flag value
        y = dsl.IntTuple((m,))
    else:
        m = k + 1
    return dsl.IntTuple(1 for _ in range(m))


# A local met with a computed dimension on the other branch is a dimension.
@type_shape_dsl_function
def against_a_product(x: IntTuple, k: Int, wide: bool) -> IntTuple:  # !E: type_shape_dsl_function
    if wide:
        m = k + 1
    else:
        m = dsl.prod(x)
    return dsl.IntTuple((m,))


# The two branches of a conditional expression are two integers that do not join.
@type_shape_dsl_function
def chosen(x: IntTuple, k: Int, wide: bool) -> IntTuple:
    m = (k + 2) if wide else (k + 1)  # E: conditional expression branches must have the same value domain
    return x


# Passed to another shape function, the local takes the domain of its parameter.
@type_shape_dsl_function
def repeat_ones(x: IntTuple, n: int) -> IntTuple:  # !E: type_shape_dsl_function
    return dsl.IntTuple(1 for _ in range(n))


@type_shape_dsl_function
def lead(x: IntTuple, n: Int) -> IntTuple:  # !E: type_shape_dsl_function
    return dsl.concat(dsl.IntTuple((n,)), x)


@type_shape_dsl_function
def maybe_lead(x: IntTuple, n: Int | None) -> IntTuple:  # !E: type_shape_dsl_function
    return x


@type_shape_dsl_function
def lead_and_repeat(x: IntTuple, n: Int, c: int) -> IntTuple:  # !E: type_shape_dsl_function
    return x


@type_shape_dsl_function
def ones_for_rank(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    r = len(x)
    return repeat_ones(x, r)


@type_shape_dsl_function
def rank_first(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    r = len(x) + 1
    return lead(x, r)


@type_shape_dsl_function
def flag_first(x: IntTuple, a: int) -> IntTuple:  # !E: type_shape_dsl_function
    m = a + 1
    return lead(x, m)


@type_shape_dsl_function
def known_lead(x: IntTuple, k: Int | None) -> IntTuple:  # !E: type_shape_dsl_function
    if k is not None:
        m = k + 1
        return lead(x, m)
    return x


@type_shape_dsl_function
def unknown_lead(x: IntTuple, k: Int | None) -> IntTuple:
    # E: dimension arithmetic operands must be annotated as `Int`, as `Int | None` narrowed
    # E: `+` is not supported
    m = k + 1
    # E: DSL helper argument domains are incompatible with `lead`: argument 2 has domain
    #  `Int | None`, expected `Int`
    return lead(x, m)


@type_shape_dsl_function
def dimension_to_flag(x: IntTuple, k: Int) -> IntTuple:
    m = k + 1
    # E: DSL helper argument domains are incompatible with `repeat_ones`: argument 2 has
    #  domain `Int`, expected `Flag[int]`
    return repeat_ones(x, m)


@type_shape_dsl_function
def one_local_two_roles(x: IntTuple) -> IntTuple:
    r = len(x)
    # E: DSL helper argument domains are incompatible with `lead_and_repeat`: argument 3 has
    #  domain `Int`, expected `Flag[int]`
    return lead_and_repeat(x, r, r)


@type_shape_dsl_function
def rank_maybe(x: IntTuple) -> IntTuple:
    r = len(x)
    return maybe_lead(x, r)  # E: deferred integer helper arguments require an Int or Flag[int] parameter


# A local that a use in the body already made a Flag integer keeps that domain.
@type_shape_dsl_function
def counted_first(x: IntTuple) -> IntTuple:
    r = len(x)
    if r in (1, 2):
        # E: DSL helper argument domains are incompatible with `lead`: argument 2 has domain
        #  `Flag[int]`, expected `Int`
        return lead(x, r)
    return x


def g1[S: IntTuple](t: S) -> tuple[grown(S, 3)]: ...
def g2[S: IntTuple](t: S) -> tuple[flag_grown(S, 3)]: ...
def g3[S: IntTuple](t: S) -> IntTuple[plus_one(S, 4)]: ...
def g4[S: IntTuple](t: S) -> tuple[counted(S, 2)]: ...
def g5[S: IntTuple](t: S) -> tuple[without_last(S)]: ...
def g6[S: IntTuple](t: S) -> tuple[picked(S, 2)]: ...
def g7[S: IntTuple](t: S) -> tuple[either(S, 3, True)]: ...
def g8[S: IntTuple](t: S) -> tuple[either(S, 3, False)]: ...
def g9[S: IntTuple](t: S) -> tuple[ones_for_rank(S)]: ...
def g10[S: IntTuple](t: S) -> tuple[rank_first(S)]: ...
def g11[S: IntTuple](t: S) -> tuple[flag_first(S, 4)]: ...
def g12[S: IntTuple](t: S) -> columns(S, 2): ...
def g13[S: IntTuple](t: S) -> flag_columns(S, 1): ...
def g14[S: IntTuple](t: S) -> tuple[repeated(S, 3)]: ...
def g15[S: IntTuple](t: S) -> tuple[known_lead(S, 6)]: ...


def use(a: IntTuple[2, 3, 4]) -> None:
    reveal_type(g1(a))  # E: revealed type: tuple[IntTuple[4]]
    reveal_type(g2(a))  # E: revealed type: tuple[IntTuple[4]]
    reveal_type(g3(a))  # E: revealed type: IntTuple[5]
    reveal_type(g4(a))  # E: revealed type: tuple[IntTuple[1, 1, 1]]
    reveal_type(g5(a))  # E: revealed type: tuple[IntTuple[2, 3]]
    reveal_type(g6(a))  # E: revealed type: tuple[IntTuple[3]]
    reveal_type(g7(a))  # E: revealed type: tuple[IntTuple[5]]
    reveal_type(g8(a))  # E: revealed type: tuple[IntTuple[4]]
    reveal_type(g9(a))  # E: revealed type: tuple[IntTuple[1, 1, 1]]
    reveal_type(g10(a))  # E: revealed type: tuple[IntTuple[4, 2, 3, 4]]
    reveal_type(g11(a))  # E: revealed type: tuple[IntTuple[5, 2, 3, 4]]
    reveal_type(g12(a))  # E: revealed type: tuple[IntTuple[0], IntTuple[1], IntTuple[2]]
    reveal_type(g13(a))  # E: revealed type: tuple[IntTuple[0], IntTuple[1]]
    reveal_type(g14(a))  # E: revealed type: tuple[IntTuple[4, 4]]
    reveal_type(g15(a))  # E: revealed type: tuple[IntTuple[7, 2, 3, 4]]


# A value joined from a parameter that `is_int_value` narrowed and an integer literal is an
# integer as well: deferred like the literal alone, its uses decide, and it cannot be both.
@type_shape_dsl_function
def joined_count(x: IntTuple, a: int | tuple[int, ...], wide: bool) -> IntTuple:  # !E: type_shape_dsl_function
    if dsl.is_int_value(a):
        if wide:
            b = a
        else:
            b = 3
        m = b + 1  # E: `+` is not supported between `tuple[int, ...]` and `Literal[1]`
        return dsl.IntTuple(1 for _ in range(m))
    return x


@type_shape_dsl_function
def joined_dimension(x: IntTuple, a: int | tuple[int, ...], wide: bool) -> IntTuple:  # !E: type_shape_dsl_function
    if dsl.is_int_value(a):
        if wide:
            b = a
        else:
            b = 3
        m = b + 1  # E: `+` is not supported between `tuple[int, ...]` and `Literal[1]`
        return dsl.IntTuple((m,))
    return x


@type_shape_dsl_function
def joined_both(x: IntTuple, a: int | tuple[int, ...], wide: bool) -> IntTuple:
    if dsl.is_int_value(a):
        if wide:
            b = a
        else:
            b = 3
        # E: an integer local cannot be used as both a dimension and a Flag value
        # E: `+` is not supported between `tuple[int, ...]` and `Literal[1]`
        m = b + 1
        return dsl.IntTuple(m for _ in range(m))
    return x


def j1[S: IntTuple](t: S) -> tuple[joined_count(S, 2, True)]: ...
def j2[S: IntTuple](t: S) -> tuple[joined_dimension(S, 2, False)]: ...


def use_joined(a: IntTuple[2, 3, 4]) -> None:
    reveal_type(j1(a))  # E: revealed type: tuple[IntTuple[1, 1, 1]]
    reveal_type(j2(a))  # E: revealed type: tuple[IntTuple[4]]
