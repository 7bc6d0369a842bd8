# Shape functions that compute new values: generators over ranges, Flag arguments, integer
# arithmetic and tests that the arguments decide.
from typing import Literal, reveal_type

from dimkits import Int, IntTuple, IntTuples, IntVar, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def ones_like(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return dsl.IntTuple(1 for _ in range(len(x)))


@type_shape_dsl_function
def counted(x: IntTuple, k: int) -> IntTuple:  # !E: type_shape_dsl_function
    if k < 0:
        return dsl.Invalid("negative count")
    return dsl.IntTuple(i + 1 for i in range(k) if i not in (1, 3))


@type_shape_dsl_function
def mode_size(x: IntTuple, mode: str) -> Int:  # !E: type_shape_dsl_function
    if mode == "sum":
        return dsl.sum(x)
    if mode == "prod":
        return dsl.prod(x)
    return dsl.Int.gradual()


@type_shape_dsl_function
def both(xs: IntTuples) -> IntTuples:  # !E: type_shape_dsl_function
    return dsl.IntTuples((dsl.IntTuple((len(xs),)), dsl.IntTuple((2, 3))))


@type_shape_dsl_function
def many_ones(x: IntTuple, k: int) -> IntTuple:  # !E: type_shape_dsl_function
    return dsl.IntTuple(1 for _ in range(k))


def ones[S: IntTuple](t: S) -> tuple[ones_like(S)]: ...
def two_ones[S: IntTuple](t: S) -> tuple[many_ones(S, 2)]: ...
# A generator longer than the evaluation budget leaves the result open.
def too_many_ones[S: IntTuple](t: S) -> tuple[many_ones(S, 1000000000000)]: ...
def count[S: IntTuple](t: S) -> tuple[counted(S, 5)]: ...
def bad_count[S: IntTuple](t: S) -> tuple[counted(S, -1)]: ...
def summed[S: IntTuple](t: S) -> IntTuple[mode_size(S, "sum")]: ...
def multiplied[S: IntTuple](t: S) -> IntTuple[mode_size(S, "prod")]: ...
def other[S: IntTuple](t: S) -> IntTuple[mode_size(S, "max")]: ...


def use(a: IntTuple[2, 3, 4]) -> None:
    reveal_type(ones(a))  # E: revealed type: tuple[IntTuple[1, 1, 1]]
    reveal_type(two_ones(a))  # E: revealed type: tuple[IntTuple[1, 1]]
    reveal_type(too_many_ones(a))  # E: revealed type: tuple[IntTuple]
    reveal_type(count(a))  # E: revealed type: tuple[IntTuple[1, 3, 5]]
    bad_count(a)  # E: Cannot evaluate type-level shape DSL call: negative count
    reveal_type(summed(a))  # E: revealed type: IntTuple[9]
    reveal_type(multiplied(a))  # E: revealed type: IntTuple[24]
    reveal_type(other(a))  # E: revealed type: IntTuple[int]


def unknown_rank(t: IntTuple) -> None:
    reveal_type(ones(t))  # E: revealed type: tuple[IntTuple]


@type_shape_dsl_function
def shape_plus_one(x: IntTuple) -> IntTuple:
    y = len(x) + x  # E: dimension arithmetic operands must be integer values # E: `+` is not supported
    return y  # E: Returned type `int` is not assignable


@type_shape_dsl_function
def concat_one(x: IntTuple) -> IntTuple:
    return dsl.concat(x)  # E: `dsl.concat` requires exactly two positional arguments # E: Missing argument


@type_shape_dsl_function
def length_as_shape(x: IntTuple) -> IntTuple:
    return len(x)  # E: returned expression requires a result in the `IntTuple` domain # E: Returned type


@type_shape_dsl_function
def ordered_shapes(x: IntTuple, y: IntTuple) -> IntTuple:
    if x < y:  # E: comparison operator is not supported
        return x
    return y


@type_shape_dsl_function
def product_of_dimension(n: Int) -> Int:
    return dsl.prod(n)  # E: `dsl.prod` requires exactly one positional IntTuple argument


@type_shape_dsl_function
def bare_dimensions(x: IntTuple) -> IntTuple:
    return (len(x), 2)  # E: a tuple of dimensions must be wrapped in `dsl.IntTuple`


@type_shape_dsl_function
def chained(x: IntTuple, k: int) -> IntTuple:
    if 0 < k < 3:  # E: comparison must be exactly one binary comparison
        return x
    return x


@type_shape_dsl_function
def nested_loops(x: IntTuple) -> IntTuple:
    return dsl.IntTuple(1 for i in range(2) for j in range(2))  # E: constructor generators require exactly one `for` clause


@type_shape_dsl_function
def power(n: Int) -> Int:
    return n**2  # E: dimension arithmetic supports only `+`, `-`, `*`, `//`, and `%`


@type_shape_dsl_function
def unnarrowed_sum(n: Int | None) -> Int:
    return n + 1  # E: dimension arithmetic operands must be annotated as `Int`, as `Int | None` narrowed to exclude `None` # E: `+` is not supported


@type_shape_dsl_function
def narrowed_sum(n: Int | None) -> Int:  # !E: type_shape_dsl_function
    if n is None:
        return dsl.Int.gradual()
    return n + 1


@type_shape_dsl_function
def string_order(x: IntTuple, mode: str) -> IntTuple:
    if mode < "b":  # E: Flag strings support only `==` and `!=`
        return x
    return x


@type_shape_dsl_function
def int_value_of_shape(x: IntTuple) -> IntTuple:
    if dsl.is_int_value(x):  # E: `is_int_value` requires a `Flag[int | tuple[int, ...] | None]` value
        return x
    return x


@type_shape_dsl_function
def int_value_of_flag(x: IntTuple, k: int | None) -> IntTuple:  # !E: type_shape_dsl_function
    if dsl.is_int_value(k):
        return dsl.concat(x, x)
    return x


def maybe_twice[S: IntTuple](t: S) -> tuple[int_value_of_flag(S, 1)]: ...
def maybe_once[S: IntTuple](t: S) -> tuple[int_value_of_flag(S, None)]: ...


def flags(a: IntTuple[2]) -> None:
    reveal_type(maybe_twice(a))  # E: revealed type: tuple[IntTuple[2, 2]]
    reveal_type(maybe_once(a))  # E: revealed type: tuple[IntTuple[2]]


# Where `is_int_value` holds, the Flag value is an integer: it indexes, counts and computes.
@type_shape_dsl_function
def picked_or_product(x: IntTuple, a: int | tuple[int, ...] | None) -> Int:  # !E: type_shape_dsl_function
    if dsl.is_int_value(a):
        if a is None:
            return x[0]
        # E: No matching overload found for function `tuple.__getitem__`
        # E: `+` is not supported between `tuple[int, ...]` and `Literal[1]`
        return x[a] * (a + 1)
    return dsl.prod(x)


@type_shape_dsl_function
def int_value_of_mixed(x: IntTuple, a: int | str) -> IntTuple:
    if dsl.is_int_value(a):  # E: `@type_shape_dsl_function` `is_int_value` requires a Flag[int | tuple[int, ...] | None] value
        return x
    return x


def picked_second[S: IntTuple](t: S) -> tuple[picked_or_product(S, 1)]: ...
def picked_last[S: IntTuple](t: S) -> tuple[picked_or_product(S, -1)]: ...
def product_of_all[S: IntTuple](t: S) -> tuple[picked_or_product(S, None)]: ...


def picks(a: IntTuple[4, 5, 6]) -> None:
    reveal_type(picked_second(a))  # E: revealed type: tuple[Int[10]]
    reveal_type(picked_last(a))  # E: revealed type: tuple[Int[0]]
    reveal_type(product_of_all(a))  # E: revealed type: tuple[Int[120]]


# Where `is_int_value` fails, the Flag value is a sequence or `None`; once `None` is ruled out
# too, it is a sequence.
@type_shape_dsl_function
def kept_if_listed(x: IntTuple, a: int | tuple[int, ...] | None) -> IntTuple:  # !E: type_shape_dsl_function
    if dsl.is_int_value(a):
        return x
    if a is not None:
        if 2 in a:  # E: Type `int` is not iterable
            return x
    return dsl.concat(x, x)


@type_shape_dsl_function
def picked_axes(x: IntTuple, a: int | tuple[int, ...]) -> IntTuple:  # !E: type_shape_dsl_function
    if dsl.is_int_value(a):
        return x
    return dsl.IntTuple(x[i] for i in a)  # E: Type `int` is not iterable


@type_shape_dsl_function
def listed_or_none(x: IntTuple, a: int | tuple[int, ...] | None) -> IntTuple:
    if dsl.is_int_value(a):
        return x
    # E: `in` is not supported between
    if 2 in a:  # E: Flag operation requires a compatible Flag parameter
        return x
    return x


def kept_listed[S: IntTuple](t: S) -> tuple[kept_if_listed(S, tuple[Literal[2]])]: ...
def kept_unlisted[S: IntTuple](t: S) -> tuple[kept_if_listed(S, tuple[Literal[3]])]: ...
def kept_none[S: IntTuple](t: S) -> tuple[kept_if_listed(S, None)]: ...
def axes[S: IntTuple](t: S) -> tuple[picked_axes(S, tuple[Literal[2], Literal[0]])]: ...


def listed(a: IntTuple[4, 5, 6]) -> None:
    reveal_type(kept_listed(a))  # E: revealed type: tuple[IntTuple[4, 5, 6]]
    reveal_type(kept_unlisted(a))  # E: revealed type: tuple[IntTuple[4, 5, 6, 4, 5, 6]]
    reveal_type(kept_none(a))  # E: revealed type: tuple[IntTuple[4, 5, 6, 4, 5, 6]]
    reveal_type(axes(a))  # E: revealed type: tuple[IntTuple[6, 4]]


@type_shape_dsl_function
def small_product(x: IntTuple) -> IntTuple:
    if dsl.prod(x) < 10:  # E: derived dimension comparisons support only `==` and `!=`
        return x
    return x


# Named dimensions order like any other pair of names.
@type_shape_dsl_function
def first_smaller(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    d = dsl.prod(x[:1])
    e = x[1]
    if d < e:
        return dsl.IntTuple((1,))
    return dsl.IntTuple((0,))


@type_shape_dsl_function
def smaller_than(x: IntTuple, n: Int) -> IntTuple:  # !E: type_shape_dsl_function
    d = x[0]
    if d < n:
        return dsl.IntTuple((1,))
    return dsl.IntTuple((0,))


def order_of[S: IntTuple](t: S) -> tuple[first_smaller(S)]: ...
def below[S: IntTuple, N: IntVar](t: S, n: Int[N]) -> tuple[smaller_than(S, Int[N])]: ...


def use_order[N: IntVar](a: IntTuple[2, 3], b: IntTuple[3, 2], c: IntTuple[N, N], n: Int[N]) -> None:
    reveal_type(order_of(a))  # E: revealed type: tuple[IntTuple[1]]
    reveal_type(order_of(b))  # E: revealed type: tuple[IntTuple[0]]
    reveal_type(order_of(c))  # E: revealed type: tuple[IntTuple[0]]
    reveal_type(below(c, n))  # E: revealed type: tuple[IntTuple[0]]


@type_shape_dsl_function
def short(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    n = len(x) - 1
    if n < 2:
        return dsl.Invalid("too short")
    return x


def needs_three[S: IntTuple](t: S) -> tuple[short(S)]: ...


def lengths(a: IntTuple[2, 3], b: IntTuple[2, 3, 4]) -> None:
    needs_three(a)  # E: Cannot evaluate type-level shape DSL call: too short
    reveal_type(needs_three(b))  # E: revealed type: tuple[IntTuple[2, 3, 4]]


@type_shape_dsl_function
def doubled_if(x: IntTuple, double: bool | None) -> IntTuple:
    if double:
        return dsl.concat(x, x)
    return x


def maybe_doubled[S: IntTuple](t: S) -> tuple[doubled_if(S, True)]: ...
def not_doubled[S: IntTuple](t: S) -> tuple[doubled_if(S, None)]: ...


def use_optional_flag(a: IntTuple[2]) -> None:
    reveal_type(maybe_doubled(a))  # E: revealed type: tuple[IntTuple[2, 2]]
    # An optional boolean that is `None` does not hold.
    reveal_type(not_doubled(a))  # E: revealed type: tuple[IntTuple[2]]


# A branch that a static test rules out is not read as part of the language.
@type_shape_dsl_function
def pruned(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    if 1 > 2:
        for _ in range(3):
            pass
    if 2 > 1:
        return x
    else:
        while True:
            pass


@type_shape_dsl_function
def literal_test(x: IntTuple) -> IntTuple:
    if True:  # E: condition may use only boolean Flag values
        return x
    return x


def pruned_call[S: IntTuple](t: S) -> tuple[pruned(S)]: ...


def use_pruned(a: IntTuple[2]) -> None:
    reveal_type(pruned_call(a))  # E: revealed type: tuple[IntTuple[2]]


# A range is not listed: membership and length are known however long it is.
@type_shape_dsl_function
def in_big_range(x: IntTuple, k: int) -> IntTuple:
    if k in range(0, 1000000000000, 2):
        return dsl.IntTuple((len(range(0, 1000000000000)),))
    return dsl.Invalid("odd or out of range")


@type_shape_dsl_function
def halves(x: IntTuple, n: Int, k: int) -> IntTuple:
    return dsl.IntTuple((n // k,))


def big_even[S: IntTuple](t: S) -> tuple[in_big_range(S, 999999999998)]: ...
def big_odd[S: IntTuple](t: S) -> tuple[in_big_range(S, 7)]: ...
def half_of_six[S: IntTuple](t: S) -> tuple[halves(S, 6, 2)]: ...
def by_zero[S: IntTuple](t: S) -> tuple[halves(S, 6, 0)]: ...


def use_ranges(a: IntTuple[2]) -> None:
    reveal_type(big_even(a))  # E: revealed type: tuple[IntTuple[1000000000000]]
    big_odd(a)  # E: Cannot evaluate type-level shape DSL call: odd or out of range
    reveal_type(half_of_six(a))  # E: revealed type: tuple[IntTuple[3]]
    by_zero(a)  # E: Cannot evaluate type-level shape DSL call: dimension integer division by zero


# `any` stops at the first item that holds; an item that fails before that fails the call.
@type_shape_dsl_function
def has_half(x: IntTuple, k: Int) -> IntTuple:
    if any(k // d == 2 for d in x):
        return x
    return dsl.IntTuple(())


def half_first[S: IntTuple](t: S) -> tuple[has_half(S, 4)]: ...


def use_any(ok: IntTuple[2, 0], bad: IntTuple[0, 2], none: IntTuple[3]) -> None:
    reveal_type(half_first(ok))  # E: revealed type: tuple[IntTuple[2, 0]]
    half_first(bad)  # E: Cannot evaluate type-level shape DSL call: dimension integer division by zero
    reveal_type(half_first(none))  # E: revealed type: tuple[IntTuple[()]]


@type_shape_dsl_function
def float_dimension(n: Int) -> IntTuple:
    return dsl.IntTuple((2.0,))  # E: dimension literal must be an integer


@type_shape_dsl_function
def bool_dimension(n: Int) -> IntTuple:
    return dsl.IntTuple((True,))  # E: `IntTuple` elements must be dimensions, integer literals, or indexed IntTuple values


@type_shape_dsl_function
def repeated_binder(x: IntTuple, y: IntTuple) -> IntTuple:
    return dsl.IntTuple(a for a, a in zip(x, y))  # E: generator tuple target names must be distinct


@type_shape_dsl_function
def unpacked_target(x: IntTuple) -> IntTuple:
    # E: generator target must be exactly one bare name
    return dsl.IntTuple(d for d, e in x)  # E: not iterable


@type_shape_dsl_function
def zip_keywords(x: IntTuple, y: IntTuple) -> IntTuple:
    return dsl.IntTuple(a for a, b in zip(x, y, strict=True))  # E: generator `zip` does not support keyword arguments


@type_shape_dsl_function
def zip_to_one_name(x: IntTuple, y: IntTuple) -> IntTuple:
    return dsl.IntTuple(a for a in zip(x, y))  # E: generator `zip` sources require a fixed tuple target


@type_shape_dsl_function
def zip_in_any(x: IntTuple, y: IntTuple) -> IntTuple:
    if any(a == b for a, b in zip(x, y)):  # E: `zip` sources are only supported in constructor generators
        return x
    return y


@type_shape_dsl_function
def list_source(x: IntTuple) -> IntTuple:
    return dsl.IntTuple(d for d in [1, 2])  # E: generator source must be an IntTuple, IntTuples, Flag sequence, or `zip(...)`


@type_shape_dsl_function
def nested_generator(x: IntTuple) -> IntTuple:
    return dsl.IntTuple(i for i in tuple(j for j in range(2)))  # E: nested generators are not supported


@type_shape_dsl_function
def none_on_the_left(x: IntTuple, n: Int | None) -> IntTuple:
    if None is n:  # E: comparison operator is not supported
        return x
    return x


@type_shape_dsl_function
def concrete_index(x: IntTuple) -> IntTuple:
    if dsl.is_concrete_int(x[0]):  # E: value must be a bare parameter or local name
        return x
    return x


# A generator binder shadows a parameter of its name inside the generator only.
@type_shape_dsl_function
def shadowing(x: IntTuple, n: Int) -> IntTuple:
    doubled = dsl.IntTuple(n * 2 for n in x)
    return dsl.concat(doubled, dsl.IntTuple((n,)))


def shadowed[S: IntTuple](t: S) -> tuple[shadowing(S, 7)]: ...


def use_shadowing(a: IntTuple[2, 3]) -> None:
    reveal_type(shadowed(a))  # E: revealed type: tuple[IntTuple[4, 6, 7]]


@type_shape_dsl_function
def larger(x: IntTuple, n: Int, m: Int) -> IntTuple:
    if n > m:  # E: `Int` comparisons support only `==`, `!=`, and `<`
        return x
    return x


@type_shape_dsl_function
def smaller(x: IntTuple, n: Int, m: Int) -> IntTuple:  # !E: type_shape_dsl_function
    if n < m:
        return x
    return x


@type_shape_dsl_function
def flag_order(x: IntTuple, a: int, b: int) -> IntTuple:  # !E: type_shape_dsl_function
    if a > b and len(x) >= 2:
        return x
    return x


# Both sides of a comparison must live in one domain: dimensions, Flag integers or Flag strings.
@type_shape_dsl_function
def optional_strings(x: IntTuple, a: str | None, b: str | None) -> IntTuple:  # !E: type_shape_dsl_function
    if a == b:
        return x
    return x


@type_shape_dsl_function
def ordered_strings(x: IntTuple, a: str | None, b: str | None) -> IntTuple:
    if a < b:  # E: Flag string comparisons support only `==` and `!=` # E: `<` is not supported between `str | None` and `str | None`
        return x
    return x


@type_shape_dsl_function
def dimension_and_flag(x: IntTuple, n: Int, k: int) -> IntTuple:
    if n == k:  # E: comparison operands must both be annotated as `Int` or both be `Flag[int]`
        return x
    return x


@type_shape_dsl_function
def dimension_and_string(x: IntTuple, n: Int, s: str) -> IntTuple:
    if n == s:  # E: comparison operands must both be annotated as `Int` or both be `Flag[int]`
        return x
    return x


@type_shape_dsl_function
def flag_as_dimension(x: IntTuple, k: int) -> IntTuple:
    return dsl.IntTuple((k,))  # E: IntTuple elements must be annotated as `Int`, or as `Int | None` and narrowed to exclude `None`


@type_shape_dsl_function
def optional_as_dimension(x: IntTuple, n: Int | None) -> IntTuple:
    return dsl.IntTuple((n,))  # E: IntTuple elements must be annotated as `Int`, or as `Int | None` and narrowed


@type_shape_dsl_function
def narrowed_as_dimension(x: IntTuple, n: Int | None) -> IntTuple:  # !E: type_shape_dsl_function
    if n is None:
        return x
    return dsl.IntTuple((n,))
