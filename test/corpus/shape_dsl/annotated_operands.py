# A parameter read where its annotation does not fit (a dimension used as a shape, a dimension
# indexed or measured, a shape list used as one shape) is a finding about the annotation: the
# body is still checked, so one declaration can get several. A Flag sequence that may be `None`
# is a sequence once narrowed by `is not None`.
from typing import Literal, reveal_type

from dimkits import Int, IntTuple, IntTuples, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def dimension_as_shape(x: IntTuple, n: Int) -> IntTuple:
    return dsl.concat(n, x)  # E: `@type_shape_dsl_function` shape expression operands must be annotated as `IntTuple`


@type_shape_dsl_function
def shapes_as_shape(x: IntTuple, xs: IntTuples) -> IntTuple:
    return dsl.concat(x, xs)  # E: `@type_shape_dsl_function` shape expression operands must be annotated as `IntTuple`


@type_shape_dsl_function
def indexed_dimension(x: IntTuple, n: Int) -> Int:
    # E: is not subscriptable
    return n[0]  # E: `@type_shape_dsl_function` len and indexing require an `IntTuple` parameter


@type_shape_dsl_function
def measured_dimension(x: IntTuple, n: Int | None) -> Int:
    # E: is not assignable to parameter `obj`
    return len(n)  # E: `@type_shape_dsl_function` `len` requires an `IntTuple` or `IntTuples` parameter


@type_shape_dsl_function
def measured_optional_sequence(x: IntTuple, t: tuple[int, ...] | None) -> Int:
    # E: is not assignable to parameter `obj`
    return len(t)  # E: `@type_shape_dsl_function` `len` of a Flag value requires control-flow narrowing to a sequence


@type_shape_dsl_function
def several(x: IntTuple, n: Int) -> IntTuple:
    # E: is not assignable to parameter `obj`
    if len(n) == 2:  # E: `len` requires an `IntTuple` or `IntTuples` parameter
        return dsl.concat(n, x)  # E: shape expression operands must be annotated as `IntTuple`
    return x


@type_shape_dsl_function
def unnarrowed_sequence(x: IntTuple, t: tuple[int, ...] | None) -> IntTuple:
    # E: Type `None` is not iterable
    if 2 in t:  # E: Flag operation requires a compatible Flag parameter
        return x
    return x


@type_shape_dsl_function
def picked(x: IntTuple, t: tuple[int, ...] | None) -> IntTuple:  # !E: type_shape_dsl_function
    if t is not None:
        if 2 in t and t.count(0) == 1:
            return dsl.IntTuple(x[i] for i in t)
        return x
    return dsl.concat(x, x)


def pick_ends[S: IntTuple](x: S) -> tuple[picked(S, tuple[Literal[0], Literal[2]])]: ...
def pick_none[S: IntTuple](x: S) -> tuple[picked(S, None)]: ...
def pick_other[S: IntTuple](x: S) -> tuple[picked(S, tuple[Literal[1]])]: ...


def use(a: IntTuple[4, 5, 6]) -> None:
    reveal_type(pick_ends(a))  # E: revealed type: tuple[IntTuple[4, 6]]
    reveal_type(pick_none(a))  # E: revealed type: tuple[IntTuple[4, 5, 6, 4, 5, 6]]
    reveal_type(pick_other(a))  # E: revealed type: tuple[IntTuple[4, 5, 6]]
