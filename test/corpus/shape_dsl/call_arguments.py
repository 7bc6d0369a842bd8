# A shape-function call in an annotation is checked against the function's parameters; a
# call of anything else is no type.
from typing import TypeVar, reveal_type

from dimkits import Int, IntTuple, IntTuples, IntVar, shaped_array, type_shape_dsl_function
from dimkits import dsl


@shaped_array(shape="S")
class Tensor[S]: ...


@type_shape_dsl_function
def keep(x: IntTuple) -> IntTuple:
    return x


@type_shape_dsl_function
def pick(x: IntTuple, k: int) -> Int:
    return dsl.prod(x) + k


def plain(x: IntTuple) -> IntTuple:
    return x


def too_many[S: IntTuple](t: Tensor[S]) -> Tensor[keep(S, S)]: ...  # E: Expected 1 argument for `keep`, got 2
def too_few[S: IntTuple](t: Tensor[S]) -> IntTuple[pick(S)]: ...  # E: Expected 2 arguments for `pick`, got 1
def keyword[S: IntTuple](t: Tensor[S]) -> Tensor[keep(x=S)]: ...  # E: `keep` does not accept keyword arguments
def starred[S: IntTuple](t: Tensor[S]) -> Tensor[keep(*S)]: ...  # E: `keep` does not accept starred arguments
def dimension_for_shape[N: IntVar](t: Tensor[[N]]) -> Tensor[keep(Int[N])]: ...  # E: Expected an `IntTuple` argument for parameter `x` (position 1) of `keep`, got
def not_a_shape_function[S: IntTuple](t: Tensor[S]) -> Tensor[plain(S)]: ...  # E: Function call cannot be used in annotations
def in_parameter[S: IntTuple](t: Tensor[keep(S)]) -> None: ...  # E: Function call cannot be used in annotations
def shape_as_dimension[S: IntTuple](t: Tensor[S]) -> IntTuple[keep(S)]: ...  # E: Expected a type-level shape DSL call with an `Int` result in a shape dimension, got an `IntTuple` result


@type_shape_dsl_function
def scaled(x: IntTuple, n: Int) -> IntTuple:
    return dsl.concat(x, dsl.IntTuple((n,)))


@type_shape_dsl_function
def maybe(x: IntTuple, n: Int | None) -> IntTuple:
    return x


def raw[N: IntVar, S: IntTuple](t: S) -> tuple[scaled(S, N)]: ...  # E: Expected an `Int` argument for parameter `n` (position 2) of `scaled`; raw `IntVar` `N` must be wrapped as `Int[N]`
def wrapped[N: IntVar, S: IntTuple](t: S, n: Int[N]) -> tuple[scaled(S, Int[N])]: ...  # !E: Expected
def raw_optional[N: IntVar, S: IntTuple](t: S) -> tuple[maybe(S, N | None)]: ...  # E: Expected an `Int | None` argument for parameter `n` (position 2) of `maybe`; raw `IntVar` `N` must be wrapped
def negative[S: IntTuple](t: S) -> tuple[scaled(S, -1)]: ...  # E: Tensor shape dimension must be non-negative, got -1
# Only a union with `None` is an optional dimension: a bare `IntVar` beside another member is
# an ordinary type there, so wrapping it as `Int[N]` would not make the argument fit.
def raw_beside_int[N: IntVar, S: IntTuple](t: S) -> tuple[maybe(S, N | int)]: ...  # E: `N` is an `IntVar` and cannot be used as an ordinary type  # E: Expected an `Int | None` argument for parameter `n` (position 2) of `maybe`, got `int | Unknown`
def raw_pair[N: IntVar, M: IntVar, S: IntTuple](t: S) -> tuple[maybe(S, N | M)]: ...  # E: `N` is an `IntVar` and cannot be used as an ordinary type  # E: `M` is an `IntVar` and cannot be used as an ordinary type  # !E: must be wrapped
# An `Int | None` parameter takes `None`, a dimension, or the union of `None` with the plain
# `Int`; a union with a particular dimension is neither a dimension nor `None`.
def optional_none[S: IntTuple](t: S) -> tuple[maybe(S, None)]: ...  # !E: Expected
def optional_plain[S: IntTuple](t: S) -> tuple[maybe(S, Int | None)]: ...  # !E: Expected
def optional_dimension[N: IntVar, S: IntTuple](t: S) -> tuple[maybe(S, Int[N])]: ...  # !E: Expected
def optional_particular[S: IntTuple](t: S) -> tuple[maybe(S, Int[3] | None)]: ...  # E: Expected an `Int | None` argument for parameter `n` (position 2) of `maybe`, got `Int[3] | None`
def optional_wrapped[N: IntVar, S: IntTuple](t: S) -> tuple[maybe(S, None | Int[N])]: ...  # E: Expected an `Int | None` argument for parameter `n` (position 2) of `maybe`, got `Int[N] | None`
def literal[S: IntTuple](t: S) -> tuple[scaled(S, 4)]: ...  # !E: scaled


def use(a: IntTuple[2], n: Int[7]) -> None:
    reveal_type(wrapped(a, n))  # E: revealed type: tuple[IntTuple[2, 7]]
    reveal_type(literal(a))  # E: revealed type: tuple[IntTuple[2, 4]]


def nested_plain[S: IntTuple](t: S) -> tuple[keep(plain(S))]: ...  # E: Expected a type-level DSL function, got `(x: IntTuple) -> IntTuple`
def nested_shape_function[S: IntTuple](t: S) -> tuple[keep(keep(S))]: ...  # !E: Expected


def nested(a: IntTuple[3]) -> None:
    reveal_type(nested_shape_function(a))  # E: revealed type: tuple[IntTuple[3]]


# A type variable stands for a shape list when its bound is one, or when each of its
# constraints is one.
@type_shape_dsl_function
def first_shapes(xs: IntTuples) -> IntTuples:
    return xs


def bounded_shapes[S: tuple[IntTuple[1], IntTuple[2]]](t: S) -> tuple[first_shapes(S)]: ...  # !E: Expected
def constrained_shapes[S: (tuple[IntTuple[1]], tuple[IntTuple[2], IntTuple[3]])](t: S) -> tuple[first_shapes(S)]: ...  # !E: Expected
def constrained_mixed[S: (tuple[IntTuple[1]], int)](t: S) -> tuple[first_shapes(S)]: ...  # E: Expected an `IntTuples` argument for parameter `xs` (position 1) of `first_shapes`, got `S`


# An old-style type variable of the definition stands in a shape-function call as it does
# anywhere else in the signature: its bound or constraints decide, and the call is evaluated
# with what the variable is solved to.
OldShape = TypeVar("OldShape", bound=IntTuple)
OldChoice = TypeVar("OldChoice", IntTuple[1], IntTuple[2])
OldNumber = TypeVar("OldNumber", bound=int)


def old_bound(t: OldShape) -> tuple[keep(OldShape)]: ...
def old_constrained(t: OldChoice) -> tuple[keep(OldChoice)]: ...
def old_not_a_shape(t: OldNumber) -> tuple[keep(OldNumber)]: ...  # E: Expected an `IntTuple` argument for parameter `x` (position 1) of `keep`, got `OldNumber`


def use_old(a: IntTuple[2, 3], b: IntTuple[1]) -> None:
    reveal_type(old_bound(a))  # E: revealed type: tuple[IntTuple[2, 3]]
    reveal_type(old_constrained(b))  # E: revealed type: tuple[IntTuple[1]]


# The arguments of a call that is no shape function's are not judged as types on their own.
plain_value = 1
def not_a_shape_call(t: keep(plain_value)) -> None: ...  # E: Function call cannot be used in annotations
