# Declarations of shape functions: the body is a small language of `if`, `return` and
# single-name assignments; parameters and results need shape domains; returned helper calls
# go to other validated shape functions; every `return` gives the declared domain.
from dimkits import Int, IntTuple, IntTuples, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def keep(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    """The shape unchanged."""
    return x


@type_shape_dsl_function
def choose(x: IntTuple, y: IntTuple, n: Int | None) -> IntTuple:  # !E: type_shape_dsl_function
    if n is None:
        z = x
    else:
        z = y
    return z


@type_shape_dsl_function
def narrowed(n: Int | None) -> Int:  # !E: type_shape_dsl_function
    if n is None:
        return dsl.Int.gradual()
    return n


@type_shape_dsl_function
def not_narrowed(n: Int | None) -> Int:
    return n  # E: `Int | None` parameter `n` must be narrowed to exclude `None` # E: Returned type `Int[int] | None` is not assignable


@type_shape_dsl_function
def forwards(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return keep(x)


@type_shape_dsl_function
def marks_invalid(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return dsl.Invalid("no shape")


@type_shape_dsl_function
def float_parameter(x: IntTuple, y: float) -> IntTuple:  # E: parameter `y` must be annotated as `Int`, `Int | None`, `IntTuple`, `IntTuples`
    return x


@type_shape_dsl_function
def float_result(x: IntTuple) -> float:  # E: return must be annotated as `Int`, `IntTuple`, or `IntTuples`
    return dsl.Invalid("no shape")


@type_shape_dsl_function
def flag_result(x: IntTuple) -> int:  # E: Flag values are input-only; return must be annotated
    return dsl.Invalid("no shape")


# The findings about the definition as a whole stand at the whole statement, which begins
# with its decorators.
@type_shape_dsl_function  # E: @type_shape_dsl_function every control-flow path must return
def one_branch(x: IntTuple, n: Int | None) -> IntTuple:  # E: one or more paths are missing an explicit `return`  # !E: every control-flow path
    if n is None:
        return x


@type_shape_dsl_function
def recursive(x: IntTuple) -> IntTuple:
    return recursive(x)  # E: recursive DSL helper calls are not supported


def plain(x: IntTuple) -> IntTuple:
    return x


@type_shape_dsl_function
def calls_plain(x: IntTuple) -> IntTuple:
    return plain(x)  # E: DSL helper callee must be a validated `@type_shape_dsl_function`


@type_shape_dsl_function
def wrong_argument(n: Int) -> IntTuple:
    return keep(n)  # E: DSL helper argument domains are incompatible with `keep`: argument 1 has domain `Int`, expected `IntTuple` # E: Argument `Int[int]` is not assignable to parameter `x`


# A helper called with more or fewer arguments than it has parameters is a mismatch of the
# call as a whole, found when the helper is resolved; no argument is named.
@type_shape_dsl_function
def extra_argument(x: IntTuple) -> IntTuple:
    return keep(x, x)  # E: DSL helper argument domains are incompatible with `keep` # E: Expected 1 positional argument, got 2


@type_shape_dsl_function
def missing_argument(x: IntTuple) -> IntTuple:
    return choose(x, x)  # E: DSL helper argument domains are incompatible with `choose` # E: Missing argument `n`


@type_shape_dsl_function
def wrong_result(x: IntTuple) -> IntTuples:
    return keep(x)  # E: DSL helper result domain must match the caller result domain # E: Returned type `IntTuple` is not assignable


@type_shape_dsl_function
def shape_as_dimension(x: IntTuple) -> Int:
    return x  # E: return annotation must match returned parameter `x` # E: Returned type `IntTuple` is not assignable


@type_shape_dsl_function
def flag_parameter(x: IntTuple, k: int) -> Int:
    return k  # E: Flag parameter `k` is input-only and cannot be returned


@type_shape_dsl_function
def alias_of_shape(x: IntTuple) -> Int:
    y = x
    return y  # E: local return domain must match the declared result # E: Returned type `IntTuple` is not assignable


@type_shape_dsl_function
def gradual_of_other_domain(x: IntTuple) -> Int:
    return dsl.IntTuple.gradual()  # E: declares return domain `Int`, but `dimkits.dsl.IntTuple.gradual()` returns `IntTuple`


@type_shape_dsl_function
def none_test_of_shape(x: IntTuple) -> IntTuple:
    if x is None:  # E: `is None` requires an `Int | None` value or a supported Flag value
        return x
    return x


@type_shape_dsl_function
def statements(x: IntTuple) -> IntTuple:
    pass  # E: @type_shape_dsl_function body supports only `if` and `return`, plus supported immutable local assignments
    return x


@type_shape_dsl_function
def reassigned(x: IntTuple) -> IntTuple:
    y = x
    y = x  # E: type-level DSL locals are immutable and cannot be reassigned
    return y


@type_shape_dsl_function
def parameter_assigned(x: IntTuple, y: IntTuple) -> IntTuple:
    x = y  # E: type-level DSL parameters are immutable and cannot be assigned
    return x


@type_shape_dsl_function
def after_return(x: IntTuple) -> IntTuple:
    return x
    return x  # E: @type_shape_dsl_function statement is unreachable


@type_shape_dsl_function
def tuple_target(x: IntTuple, y: IntTuple) -> IntTuple:
    a, b = x, y  # E: local assignment requires exactly one bare name target
    return a


@type_shape_dsl_function
def maybe_assigned(x: IntTuple, n: Int | None) -> IntTuple:
    if n is None:
        z = x
    return z  # E: local value must be definitely assigned before use # E: `z` may be uninitialized


@type_shape_dsl_function
def combined_tests(x: IntTuple, y: IntTuple, n: Int | None, m: Int | None, flag: bool) -> Int:  # !E: type_shape_dsl_function
    if not (n is None or m is None) and flag:
        return n
    if n is not None and dsl.is_concrete_int(n):
        return n
    return dsl.Int.gradual()


@type_shape_dsl_function
def still_optional(n: Int | None, m: Int | None) -> Int:
    if n is None or m is None:
        return n  # E: `Int | None` parameter `n` must be narrowed # E: Returned type `Int[int] | None` is not assignable
    return m


@type_shape_dsl_function
def shape_as_condition(x: IntTuple, n: Int) -> Int:
    if x:  # E: a name used directly as a condition requires a boolean Flag value
        return n
    return n


@type_shape_dsl_function
def concrete_shape(x: IntTuple, n: Int) -> Int:
    if dsl.is_concrete_int(x):  # E: @type_shape_dsl_function `is_concrete_int` requires an `Int` or `Int | None` value
        return n
    return n


@type_shape_dsl_function
def derived_local(n: Int | None, flag: bool) -> Int:  # !E: type_shape_dsl_function
    g = dsl.Int.gradual()
    d = g if n is None else g
    if flag:
        return g
    return d


@type_shape_dsl_function
def derived_tested(n: Int) -> Int:
    g = dsl.Int.gradual()
    if g is None:  # E: @type_shape_dsl_function `is None` requires an `Int | None` or Flag value
        return n
    return g


@type_shape_dsl_function
def mixed_branches(x: IntTuple, n: Int, flag: bool) -> Int:
    y = x if flag else dsl.Int.gradual()  # E: @type_shape_dsl_function conditional expression branches must have the same value domain
    return n


@type_shape_dsl_function
def shape_gradual_local(x: IntTuple) -> IntTuple:
    y = dsl.IntTuple.gradual()  # E: @type_shape_dsl_function local assignment value is not supported by the type-level DSL
    return y


@type_shape_dsl_function
def gradual_with_arguments(n: Int) -> Int:
    g = dsl.Int.gradual(3)  # E: @type_shape_dsl_function `gradual()` does not accept arguments # E: Expected 0 positional arguments
    return g


@type_shape_dsl_function
def float_local(n: Int) -> Int:
    f = 1.5  # E: @type_shape_dsl_function local assignment value is not supported by the type-level DSL
    return n


@type_shape_dsl_function
def alias_of_either(n: Int, m: Int, flag: bool) -> Int:  # !E: type_shape_dsl_function
    d = n if flag else m
    return d


@type_shape_dsl_function
def alias_of_shape_or_dimension(x: IntTuple, n: Int | None, flag: bool) -> IntTuple:
    if n is None:
        return x
    d = n if flag else n
    return d  # E: local alias return domain must match the declared result # E: Returned type `Int[int]` is not assignable


@type_shape_dsl_function
def returns_forms(x: IntTuple, flag: bool) -> IntTuple:
    if flag:
        return dsl.IntTuple.gradual  # E: @type_shape_dsl_function gradual return must be called # E: Returned type
    return x


@type_shape_dsl_function
def returns_unknown_name(x: IntTuple) -> IntTuple:
    return y  # E: @type_shape_dsl_function returned name must match a parameter name or definitely assigned local # E: Could not find name `y`


@type_shape_dsl_function
def invalid_without_message(x: IntTuple) -> IntTuple:
    return dsl.Invalid(x)  # E: `dsl.Invalid` requires exactly one positional string literal # E: Argument `IntTuple` is not assignable


@type_shape_dsl_function
def helper_with_keyword(x: IntTuple) -> IntTuple:
    return keep(x=x)  # E: DSL helper calls accept only positional arguments


@type_shape_dsl_function
def helper_with_unknown_argument(x: IntTuple) -> IntTuple:
    return keep(z)  # E: helper arguments must be bare parameter or local names # E: Could not find name `z`


@type_shape_dsl_function
def returns_list(x: IntTuple) -> IntTuple:
    return [x]  # E: @type_shape_dsl_function return value must be a bare parameter name, gradual return # E: Returned type


@type_shape_dsl_function
def literal_locals(x: IntTuple, n: Int, flag: bool) -> Int:
    a = 1
    b = -2
    c = "axis"
    d = None
    e = True
    f = a if flag else n
    return f  # E: @type_shape_dsl_function Flag values are input-only and cannot be returned


@type_shape_dsl_function
def literal_or_shape(x: IntTuple, flag: bool) -> IntTuple:
    # The structure is read before the parameters' domains: a shape parameter is then a plain
    # parameter value, which joins a literal into a Flag value.
    y = x if flag else 3
    return y  # E: @type_shape_dsl_function Flag values are input-only and cannot be returned # E: Returned type `Literal[3] | IntTuple`


@type_shape_dsl_function
def literal_concrete(n: Int) -> Int:
    k = 4
    if dsl.is_concrete_int(k):  # E: @type_shape_dsl_function `is_concrete_int` requires an `Int` or `Int | None` value
        return n
    return n


@type_shape_dsl_function  # E: `@type_shape_dsl_function` return must be annotated as `Int`, `IntTuple`, or `IntTuples`
def unannotated_result(x: IntTuple):  # !E: return must be annotated
    return x


@type_shape_dsl_function  # E: @type_shape_dsl_function does not support async functions
async def asynchronous(x: IntTuple) -> IntTuple:  # !E: does not support async
    return x


@type_shape_dsl_function  # E: @type_shape_dsl_function does not support type parameters
def generic[T](x: IntTuple) -> IntTuple:  # !E: does not support type parameters
    return x


class Holder:
    @type_shape_dsl_function  # E: @type_shape_dsl_function must decorate a top-level function
    def method(self, x: IntTuple) -> IntTuple:  # !E: must decorate a top-level function
        return x
