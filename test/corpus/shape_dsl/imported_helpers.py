# A shape function imported from another module is a validated shape function there too: a
# chain of helpers resolves, and a caller is checked against the helper's own argument and
# result domains.
from dimkits import Int, IntTuple, IntTuples, type_shape_dsl_function
from helpers import middle


@type_shape_dsl_function
def outer(x: IntTuple, n: Int | None) -> IntTuple:
    return middle(x, n)


@type_shape_dsl_function
def swapped(x: IntTuple, n: Int | None) -> IntTuple:
    # E: DSL helper argument domains are incompatible with `middle`: argument 1 has domain
    #  `Int | None`, expected `IntTuple`
    # E: Argument `Int[int] | None` is not assignable to parameter `x` with type `IntTuple`
    # E: Argument `IntTuple` is not assignable to parameter `n` with type `Int[int] | None`
    return middle(n, x)


@type_shape_dsl_function
def other_result(x: IntTuple, n: Int | None) -> IntTuples:
    # E: DSL helper result domain must match the caller result domain
    # E: Returned type `IntTuple` is not assignable to declared return type `tuple[IntTuple, ...]`
    return middle(x, n)

# --- helpers.py
from dimkits import Int, IntTuple, type_shape_dsl_function


@type_shape_dsl_function
def inner(x: IntTuple) -> IntTuple:
    return x


@type_shape_dsl_function
def middle(x: IntTuple, n: Int | None) -> IntTuple:
    if n is None:
        return inner(x)
    return x
