# The outer form of a shape-function declaration is checked before its body: the parameter
# list takes only ordinary positional parameters, at least one, each named once and without a
# default; the function stands at module level.
from dimkits import Int, IntTuple, type_shape_dsl_function
from dimkits.dsl import shape_dsl_function


@type_shape_dsl_function
def no_params() -> IntTuple: ...  # E: @type_shape_dsl_function supports only ordinary positional parameters and requires at least one


@type_shape_dsl_function
def positional_only(x: IntTuple, /) -> IntTuple:  # E: supports only ordinary positional parameters
    return x


@type_shape_dsl_function
def variadic(*xs: IntTuple) -> IntTuple:  # E: supports only ordinary positional parameters
    return xs  # E: Returned type `tuple[IntTuple, ...]` is not assignable


@type_shape_dsl_function
def keyword_only(x: IntTuple, *, y: IntTuple) -> IntTuple:  # E: supports only ordinary positional parameters
    return x


@type_shape_dsl_function
def with_default(x: Int, y: Int = 1) -> Int:  # E: @type_shape_dsl_function does not support parameter defaults
    return x


@type_shape_dsl_function
def repeated(x: Int, x: Int) -> Int:  # E: @type_shape_dsl_function parameter names must be unique # E: Duplicate parameter "x"
    return x


def outer() -> None:
    @type_shape_dsl_function  # E: @type_shape_dsl_function must decorate a top-level function
    def inner(x: Int) -> Int:  # !E: must decorate a top-level function
        return x


# A docstring is not a statement of the body: a body of a docstring alone never returns.
@type_shape_dsl_function  # E: @type_shape_dsl_function every control-flow path must return
def docstring_only(x: Int) -> Int:  # E: missing an explicit `return`
    """Only a docstring."""


# Every parameter and the result are read in one run, each finding at its own place.
@type_shape_dsl_function  # E: `@type_shape_dsl_function` return must be annotated as `Int`, `IntTuple`, or `IntTuples`
def unannotated(x, y):  # E: parameter `x` must be annotated as `Int` # E: parameter `y` must be annotated as `Int`
    return x


# The annotations are read only once the body is sound.
@type_shape_dsl_function
def body_and_annotations(x: float) -> float:  # !E: must be annotated
    pass  # E: @type_shape_dsl_function body supports only `if` and `return`
    return x


# An optional dimension is an input domain only.
@type_shape_dsl_function
def optional_result(x: Int) -> Int | None:  # E: `@type_shape_dsl_function` return must be annotated as `Int`, `IntTuple`, or `IntTuples` # !E: Flag values
    return x


@shape_dsl_function
@type_shape_dsl_function
def both(x: Int) -> Int:  # E: `@shape_dsl_function` and `@type_shape_dsl_function` cannot be combined
    return x
