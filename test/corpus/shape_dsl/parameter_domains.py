# Which annotations give a shape function parameter a domain, and the checks a parameter's
# domain answers: `Int | None` in either order is an optional dimension, any other union with
# `None` is no domain; conditions and returns ask for the domains they can use.
from dimkits import Int, IntTuple, NamedInts, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def none_first(x: IntTuple, n: None | Int) -> Int:  # !E: type_shape_dsl_function
    if n is not None:
        return n
    return dsl.prod(x)


@type_shape_dsl_function
def narrowed_return(x: IntTuple, n: Int | None) -> Int:  # !E: type_shape_dsl_function
    if n is None:
        return dsl.prod(x)
    return n


@type_shape_dsl_function
def concrete_optional(x: IntTuple, n: Int | None) -> IntTuple:  # !E: type_shape_dsl_function
    if dsl.is_concrete_int(n):
        return x
    return x


@type_shape_dsl_function
def concrete_shape(x: IntTuple) -> IntTuple:
    if dsl.is_concrete_int(x):  # E: `is_concrete_int` requires an `Int` or `Int | None` value
        return x
    return x


@type_shape_dsl_function
def boolean_condition(x: IntTuple, on: bool, k: int) -> IntTuple:
    if on:
        return x
    if k:  # E: a name used directly as a condition requires a boolean Flag value
        return x
    return x


@type_shape_dsl_function
def none_test_of_dimension(x: IntTuple, n: Int) -> IntTuple:
    if n is None:  # E: `is None` requires an `Int | None` value or a supported Flag value
        return x
    if n is not None:  # E: `is not None` requires an `Int | None` value or a supported Flag value
        return x
    return x


@type_shape_dsl_function
def mixed_flag_strings(x: IntTuple, a: str | int, b: str) -> IntTuple:
    if a == b:  # E: comparison operands must both be annotated as `Int` or both be `Flag[int]`
        return x
    return x


@type_shape_dsl_function
def named_returned(x: IntTuple, sizes: NamedInts) -> IntTuple:
    return sizes  # E: NamedInts parameter `sizes` is input-only and cannot be returned # E: Returned type `NamedInts` is not assignable


# Only the dimension that stands for any dimension makes `Int | None` a domain; a union of
# three members is none either.
@type_shape_dsl_function
def specific_optional(x: IntTuple, n: Int[3] | None) -> IntTuple:  # E: parameter `n` must be annotated as `Int`, `Int | None`, `IntTuple`, `IntTuples`, or a supported Flag value type
    return x


@type_shape_dsl_function
def three_members(x: IntTuple, n: Int | None | str) -> IntTuple:  # E: parameter `n` must be annotated as `Int`, `Int | None`
    return x
