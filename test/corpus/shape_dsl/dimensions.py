# Dimensions compared in a shape function: literals decide, the same symbol is equal to
# itself, different symbols leave the test undecided and the result open.
from typing import reveal_type

from dimkits import Int, IntTuple, IntVar, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def same(n: Int, m: Int) -> Int:  # !E: type_shape_dsl_function
    if n == m:
        return n
    return dsl.Invalid("sizes differ")


@type_shape_dsl_function
def halved(n: Int) -> Int:  # !E: type_shape_dsl_function
    if n % 2 != 0:
        return dsl.Invalid("odd size")
    return n // 2 + abs(-1) - 1


def matched[N: IntVar, M: IntVar](a: IntTuple[N], b: IntTuple[M]) -> IntTuple[same(Int[N], Int[M])]: ...
def half[N: IntVar](a: IntTuple[N]) -> IntTuple[halved(Int[N])]: ...


def use(a: IntTuple[4], b: IntTuple[5]) -> None:
    reveal_type(matched(a, a))  # E: revealed type: IntTuple[4]
    matched(a, b)  # E: Cannot evaluate type-level shape DSL call: sizes differ
    reveal_type(half(a))  # E: revealed type: IntTuple[2]
    half(b)  # E: Cannot evaluate type-level shape DSL call: odd size


def symbolic[K: IntVar, L: IntVar](k: IntTuple[K], l: IntTuple[L]) -> None:
    reveal_type(matched(k, k))  # E: revealed type: IntTuple[K]
    reveal_type(matched(k, l))  # E: revealed type: IntTuple[int]
    reveal_type(half(k))  # E: revealed type: IntTuple[int]


@type_shape_dsl_function
def optional_or_literal(n: Int | None, flag: bool) -> Int:
    m = n if flag else 3
    return m + 1  # E: an `Int | None` operand must be narrowed to exclude `None` # E: `+` is not supported


@type_shape_dsl_function
def narrowed_or_literal(n: Int | None, flag: bool) -> Int:  # !E: type_shape_dsl_function
    if n is None:
        return dsl.Int.gradual()
    m = n if flag else 3
    return m + 1


def pick_one[N: IntVar](a: IntTuple[N]) -> IntTuple[narrowed_or_literal(Int[N], True)]: ...
def pick_none[N: IntVar](a: IntTuple[N]) -> IntTuple[narrowed_or_literal(None, True)]: ...
def pick_literal[N: IntVar](a: IntTuple[N]) -> IntTuple[narrowed_or_literal(Int[N], False)]: ...


def joined(a: IntTuple[4]) -> None:
    reveal_type(pick_one(a))  # E: revealed type: IntTuple[5]
    reveal_type(pick_none(a))  # E: revealed type: IntTuple[int]
    reveal_type(pick_literal(a))  # E: revealed type: IntTuple[4]
