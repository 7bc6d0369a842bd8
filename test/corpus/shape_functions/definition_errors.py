# A shape function is written in a small subset of Python; a definition outside it, or one
# whose types do not check, is reported and cannot be linked by `@uses_shape_dsl`.
from dimkits import type_shape_dsl_function, uses_shape_dsl
from dimkits.dsl import ShapedArray, shape_dsl_function, symint


@shape_dsl_function
def loops(x: ShapedArray) -> int:
    for d in x.shape:  # E: @shape_dsl_function: unexpected statement in DSL body: Discriminant(8)
        pass
    return 0


@shape_dsl_function
def branches(x: ShapedArray) -> int:
    if len(x.shape) > 2:  # E: @shape_dsl_function: DSL if must not have elif/else (use early returns)
        return 1
    else:
        return 2


@shape_dsl_function
def untyped(x) -> int:  # E: @shape_dsl_function: DSL parameter 'x' in function 'untyped' must have a type annotation
    return 0


@shape_dsl_function
def wrong_return(n: symint) -> int:  # E: @shape_dsl_function type error: return expression type symint is not compatible with declared return type int
    return n


@shape_dsl_function
def calls_missing(x: ShapedArray) -> int:  # E: @shape_dsl_function type error: undefined function: helper
    return helper(x)  # E: Could not find name `helper`


@uses_shape_dsl(wrong_return)  # E: `@uses_shape_dsl` argument does not resolve to a `@shape_dsl_function`
def linked(x: int) -> int: ...


def plain(x: ShapedArray) -> ShapedArray:
    return x


@uses_shape_dsl(plain)  # E: `@uses_shape_dsl` argument does not resolve to a `@shape_dsl_function`
def linked_to_plain(x: int) -> int: ...


# Parameters other than ordinary ones are left out of the shape function, each kind reported once.
@shape_dsl_function
def extra_params(
    x: ShapedArray,
    *rest: int,  # E: @shape_dsl_function: *args parameters are not supported in the shape DSL and will be ignored
    scale: int = 1,  # E: @shape_dsl_function: keyword-only parameters are not supported in the shape DSL and will be ignored
    **options: int,  # E: @shape_dsl_function: **kwargs parameters are not supported in the shape DSL and will be ignored
) -> int:
    return len(x.shape)


@shape_dsl_function
def only_positional(x: ShapedArray, /, n: int) -> int:  # E: @shape_dsl_function: positional-only parameters are not supported in the shape DSL and will be ignored
    return n


# Neither language takes a definition that carries both decorators.
@shape_dsl_function
@type_shape_dsl_function
def both(x: ShapedArray) -> int:  # E: `@shape_dsl_function` and `@type_shape_dsl_function` cannot be combined
    return 0
