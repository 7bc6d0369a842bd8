# The operands of Flag operations in a shape function: a Flag sequence's length is a plain
# integer, `.count` and membership need a Flag sequence, a Flag tuple takes no starred element,
# and a local that shadows an intrinsic makes its calls ordinary ones.
from dimkits import Int, IntTuple, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def flag_length_compared(x: IntTuple, t: tuple[int, ...]) -> IntTuple:  # !E: type_shape_dsl_function
    if len(t) == 2:
        return x
    return x


@type_shape_dsl_function
def flag_length_returned(x: IntTuple, t: tuple[int, ...]) -> Int:
    return len(t)  # E: `len` of a Flag value requires control-flow narrowing to a sequence


@type_shape_dsl_function
def flag_length_as_element(x: IntTuple, t: tuple[int, ...]) -> IntTuple:
    return dsl.IntTuple((len(t), 2))  # E: `len` of a Flag value requires control-flow narrowing


# In a Flag-integer place (an index) the length of a Flag parameter that holds only sequences
# needs no narrowing; one that may also be `None` does.
@type_shape_dsl_function
def flag_length_as_index(x: IntTuple, t: tuple[int, ...]) -> IntTuple:  # !E: type_shape_dsl_function
    return dsl.IntTuple((x[len(t)],))


@type_shape_dsl_function
def optional_flag_length_as_index(x: IntTuple, t: tuple[int, ...] | None) -> IntTuple:
    # E: `len` of a Flag value requires control-flow narrowing to a sequence
    return dsl.IntTuple((x[len(t)],))  # E: not assignable to parameter `obj` with type `Sized`


@type_shape_dsl_function
def local_length_as_dimension(x: IntTuple) -> IntTuple:
    s = (1, 2)
    return dsl.IntTuple((len(s),))  # E: Flag-sequence length cannot be used as a dimension


@type_shape_dsl_function
def shape_length_as_dimension(x: IntTuple) -> Int:  # !E: type_shape_dsl_function
    return len(x) + 1


@type_shape_dsl_function
def counted_sequence(x: IntTuple, t: tuple[int, ...]) -> IntTuple:  # !E: type_shape_dsl_function
    if t.count(1) == 1 and 2 in t:
        return x
    return x


@type_shape_dsl_function
def counted_dimension(x: IntTuple) -> IntTuple:
    d = dsl.prod(x)
    if d.count(1) == 1:  # E: Flag value has the wrong domain for this operation
        return x
    return x


@type_shape_dsl_function
def indexed_call(x: IntTuple) -> IntTuple:
    # E: Flag sequence must be a Flag value, tuple display, `tuple(...)`, or `range(...)`
    # E: has no attribute `index`
    if x[0].index(1) == 0:
        return x
    return x


@type_shape_dsl_function
def member_of_dimension(x: IntTuple, k: int) -> IntTuple:
    d = dsl.prod(x)
    if k in d:  # E: Flag value has the wrong domain for this operation
        return x
    return x


@type_shape_dsl_function
def member_of_listed(x: IntTuple, k: int) -> IntTuple:  # !E: type_shape_dsl_function
    if k in (1, 2) or k not in range(3):
        return x
    return x


@type_shape_dsl_function
def member_of_starred(x: IntTuple, t: tuple[int, ...], k: int) -> IntTuple:
    if k in (1, *t):  # E: Flag tuple expressions do not support starred elements
        return x
    return x


@type_shape_dsl_function
def starred_local(x: IntTuple, t: tuple[int, ...]) -> IntTuple:
    s = (*t, 1)  # E: Flag tuple expressions do not support starred elements
    return x


# A local named like an intrinsic makes its calls ordinary ones, which each place rejects with
# its own words; returned, it is a call of another shape function.
@type_shape_dsl_function
def shadowed_returned(x: IntTuple) -> Int:
    len = 3
    # E: DSL helper callee must be a validated `@type_shape_dsl_function` # E: Expected a callable
    return len(x)


@type_shape_dsl_function
def shadowed_element(x: IntTuple) -> IntTuple:
    len = 3
    # E: `IntTuple` elements must be dimensions, integer literals, or indexed IntTuple values
    # E: Expected a callable
    return dsl.IntTuple((len(x),))


@type_shape_dsl_function
def shadowed_operand(n: Int) -> Int:
    abs = 3
    # E: `IntTuple` elements must be dimensions, integer literals, or indexed IntTuple values
    # E: Expected a callable
    return n + abs(n)


@type_shape_dsl_function
def shadowed_index(x: IntTuple) -> Int:
    len = 3
    return x[len(x)]  # E: Flag integer expression is not supported # E: Expected a callable


@type_shape_dsl_function
def shadowed_local(x: IntTuple) -> Int:
    len = 3
    n = len(x)  # E: local assignment value is not supported by the type-level DSL # E: Expected a callable
    return x[0]


@type_shape_dsl_function
def shadowed_shape(x: IntTuple) -> IntTuple:
    len = 3
    # E: IntTuple shape expressions support parameters, immutable aliases, restricted slices
    # E: Expected a callable
    return dsl.concat(len(x), x)


# An operator outside the five is named for the place it is in: a Flag integer in a comparison
# of Flag values, an index or a `range` bound, a dimension inside a shape.
@type_shape_dsl_function
def flag_power_compared(x: IntTuple, n: int) -> IntTuple:
    if n**2 == 4:  # E: Flag integer arithmetic supports only `+`, `-`, `*`, `//`, and `%`
        return x
    return x


@type_shape_dsl_function
def flag_shift_as_index(x: IntTuple, n: int) -> IntTuple:
    return dsl.IntTuple((x[n << 1],))  # E: Flag integer arithmetic supports only


@type_shape_dsl_function
def dimension_power(x: IntTuple) -> IntTuple:
    return dsl.IntTuple((x[0] ** 2,))  # E: dimension arithmetic supports only `+`, `-`, `*`


# An index is a Flag integer, and so is each operand of its arithmetic.
@type_shape_dsl_function
def string_in_index(x: IntTuple) -> IntTuple:
    # E: Flag integer expression is not supported
    return dsl.IntTuple((x[1 + "a"],))  # E: `+` is not supported


@type_shape_dsl_function
def sequence_in_index(x: IntTuple) -> IntTuple:
    s = (1, 2)
    # E: Flag value has the wrong domain for this operation
    return dsl.IntTuple((x[s + 1],))  # E: `+` is not supported
