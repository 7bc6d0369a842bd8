# A helper call may pass a parameter to any helper parameter that admits at least what the
# parameter holds: an `Int` where `Int | None` is taken, a Flag where a wider Flag is taken.
from typing import reveal_type

from dimkits import Int, IntTuple, IntVar, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def extended(x: IntTuple, n: Int | None) -> IntTuple:
    if n is None:
        return x
    return dsl.concat(x, dsl.IntTuple((n,)))


@type_shape_dsl_function
def extended_by_int(x: IntTuple, n: Int) -> IntTuple:  # !E: type_shape_dsl_function
    return extended(x, n)


@type_shape_dsl_function
def wide_flag(x: IntTuple, f: int | None) -> IntTuple:
    return x


@type_shape_dsl_function
def narrow_flag(x: IntTuple, f: int) -> IntTuple:  # !E: type_shape_dsl_function
    return wide_flag(x, f)


@type_shape_dsl_function
def needs_int(x: IntTuple, n: Int) -> IntTuple:
    return x


@type_shape_dsl_function
def passes_optional(x: IntTuple, n: Int | None) -> IntTuple:
    # E: incompatible with `needs_int`: argument 2 has domain `Int | None`, expected `Int` # E: not assignable
    return needs_int(x, n)


@type_shape_dsl_function
def flag_to_narrower(x: IntTuple, f: int | None) -> IntTuple:
    # E: incompatible with `narrow_flag`: argument 2 has domain `Flag[int | None]` # E: not assignable
    return narrow_flag(x, f)


def grown[N: IntVar, S: IntTuple](t: S, n: Int[N]) -> tuple[extended_by_int(S, Int[N])]: ...
def flagged[S: IntTuple](t: S) -> tuple[narrow_flag(S, 3)]: ...


def use(a: IntTuple[2, 3], n: Int[4]) -> None:
    reveal_type(grown(a, n))  # E: revealed type: tuple[IntTuple[2, 3, 4]]
    reveal_type(flagged(a))  # E: revealed type: tuple[IntTuple[2, 3]]


# A local made of literals only enters a helper in the Flag domain its literals give; `None`
# alone also fills an `Int | None` parameter.
@type_shape_dsl_function
def none_for_optional(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    n = None
    return extended(x, n)


@type_shape_dsl_function
def none_for_int(x: IntTuple) -> IntTuple:
    n = None
    # E: incompatible with `needs_int`: argument 2 has domain `Flag[None]`, expected `Int` # E: not assignable
    return needs_int(x, n)


@type_shape_dsl_function
def string_for_int_flag(x: IntTuple) -> IntTuple:
    f = "two"
    # E: incompatible with `narrow_flag`: argument 2 has domain `Flag[str]`, expected `Flag[int]` # E: not assignable
    return narrow_flag(x, f)


@type_shape_dsl_function
def literal_for_int_flag(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    f = 2
    return narrow_flag(x, f)
