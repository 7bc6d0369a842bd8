# Shape functions that contract, rearrange and reduce shapes: the equation, pattern or
# signature is read when a call is evaluated, and the operands must come from parameters of the
# right domain.
from typing import Literal, reveal_type

from dimkits import (
    Int,
    IntTuple,
    IntTuples,
    IntVar,
    type_shape_dsl_function,
)
from dimkits import dsl


@type_shape_dsl_function
def contract(xs: IntTuples, eq: str) -> IntTuple:
    return dsl.einsum(eq, xs)


@type_shape_dsl_function
def matmul(xs: IntTuples) -> IntTuple:
    return dsl.einsum("ij,jk->ik", xs)


@type_shape_dsl_function
def named_contract(xs: IntTuples) -> IntTuple:
    return dsl.einops_einsum("batch i, i j -> batch j", xs)


@type_shape_dsl_function
def gufunc(xs: IntTuples, signature: str) -> IntTuple:
    return dsl._gufunc_broadcast(signature, xs)


@type_shape_dsl_function
def swap(x: IntTuple) -> IntTuple:
    return dsl.rearrange("a b -> b a", x)


@type_shape_dsl_function
def merge(x: IntTuple) -> IntTuple:
    return dsl.rearrange("a b c -> a (b c)", x)


@type_shape_dsl_function
def pooled(x: IntTuple) -> IntTuple:
    return dsl.reduce("b c h w -> b c", x)


@type_shape_dsl_function
def summed(x: IntTuple, axis: int | tuple[int, ...] | None, keep: bool) -> IntTuple:
    return dsl.axis_reduce(x, axis, keep, False, False, False)


@type_shape_dsl_function
def rearranged(x: IntTuple, pattern: str) -> IntTuple:
    return dsl.rearrange(pattern, x)


@type_shape_dsl_function
def maybe_contract(xs: IntTuples, eq: str | None) -> IntTuple:
    return dsl.einsum(eq, xs)


@type_shape_dsl_function
def over_range(x: IntTuple) -> IntTuple:
    axes = range(2)
    return dsl.axis_reduce(x, axes, False, False, False, False)


@type_shape_dsl_function
def kept_when(x: IntTuple, n: Int) -> IntTuple:
    axis = 0
    return dsl.axis_reduce(x, axis, n == 1, False, False, False)


@type_shape_dsl_function
def first_dim(x: IntTuple) -> Int:
    return x[0]


def mm[T: tuple[IntTuple, ...]](xs: T) -> tuple[matmul(T)]: ...
def transposed[T: tuple[IntTuple, ...]](xs: T) -> tuple[contract(T, "ij,jk->ki")]: ...
def bad_output[T: tuple[IntTuple, ...]](xs: T) -> tuple[contract(T, "ij,jk->iz")]: ...


class Equation(str): ...


# A string type stands for some equation: the result is open.
def any_equation[T: tuple[IntTuple, ...]](xs: T) -> tuple[contract(T, Equation)]: ...
def named[T: tuple[IntTuple, ...]](xs: T) -> tuple[named_contract(T)]: ...
def gu[T: tuple[IntTuple, ...]](xs: T) -> tuple[gufunc(T, "(m,n),(n,p)->(m,p)")]: ...
def bad_gu[T: tuple[IntTuple, ...]](xs: T) -> tuple[gufunc(T, "(m,n)->")]: ...
def sw[S: IntTuple](x: S) -> tuple[swap(S)]: ...
def mg[S: IntTuple](x: S) -> tuple[merge(S)]: ...
def pool[S: IntTuple](x: S) -> tuple[pooled(S)]: ...
def total[S: IntTuple](x: S) -> tuple[summed(S, None, False)]: ...
def along[S: IntTuple](x: S) -> tuple[summed(S, 1, False)]: ...
def kept[S: IntTuple](x: S) -> tuple[summed(S, tuple[Literal[0], Literal[2]], True)]: ...
def beyond[S: IntTuple](x: S) -> tuple[summed(S, 5, False)]: ...
def head[S: IntTuple](x: S) -> IntTuple[first_dim(S)]: ...
def unmatched[S: IntTuple](x: S) -> tuple[rearranged(S, "a b -> a c")]: ...
def new_ellipsis[S: IntTuple](x: S) -> tuple[rearranged(S, "a b -> a b ...")]: ...
def no_equation[T: tuple[IntTuple, ...]](xs: T) -> tuple[maybe_contract(T, None)]: ...
def ranged[S: IntTuple](x: S) -> tuple[over_range(S)]: ...
def keep_one[S: IntTuple, N: IntVar](x: S, n: Int[N]) -> tuple[kept_when(S, Int[N])]: ...


def use(
    pair: tuple[IntTuple[2, 3], IntTuple[3, 4]],
    mismatched: tuple[IntTuple[2, 3], IntTuple[5, 4]],
    batch: tuple[IntTuple[8, 3], IntTuple[3, 4]],
    stacked: tuple[IntTuple[7, 2, 3], IntTuple[3, 4]],
    some: tuple[IntTuple[2, 3], ...],
    m: IntTuple[2, 6],
    cube: IntTuple[2, 3, 4],
    image: IntTuple[8, 3, 32, 32],
    one: Int[1],
    dim: Int,
) -> None:
    reveal_type(mm(pair))  # E: revealed type: tuple[IntTuple[2, 4]]
    mm(mismatched)  # E: Cannot evaluate type-level shape DSL call
    # A list of shapes of unknown length leaves the result open.
    reveal_type(mm(some))  # E: revealed type: tuple[IntTuple]
    reveal_type(transposed(pair))  # E: revealed type: tuple[IntTuple[4, 2]]
    bad_output(pair)  # E: Cannot evaluate type-level shape DSL call: einsum:
    reveal_type(any_equation(pair))  # E: revealed type: tuple[IntTuple]
    reveal_type(named(batch))  # E: revealed type: tuple[IntTuple[8, 4]]
    reveal_type(gu(stacked))  # E: revealed type: tuple[IntTuple[7, 2, 4]]
    bad_gu(stacked)  # E: Cannot evaluate type-level shape DSL call: gufunc:
    reveal_type(sw(m))  # E: revealed type: tuple[IntTuple[6, 2]]
    reveal_type(mg(cube))  # E: revealed type: tuple[IntTuple[2, 12]]
    sw(cube)  # E: Cannot evaluate type-level shape DSL call
    reveal_type(pool(image))  # E: revealed type: tuple[IntTuple[8, 3]]
    reveal_type(total(cube))  # E: revealed type: tuple[IntTuple[()]]
    reveal_type(along(cube))  # E: revealed type: tuple[IntTuple[2, 4]]
    reveal_type(kept(cube))  # E: revealed type: tuple[IntTuple[1, 3, 1]]
    beyond(cube)  # E: Cannot evaluate type-level shape DSL call: axis out of bounds
    reveal_type(head(cube))  # E: revealed type: IntTuple[2]
    unmatched(m)  # E: einops.rearrange: named axes must appear on both sides of the pattern
    new_ellipsis(m)  # E: einops.rearrange: ellipsis appears in the output but not the input
    # An absent equation, a range of axes and an undecided flag leave the result open.
    reveal_type(no_equation(pair))  # E: revealed type: tuple[IntTuple]
    reveal_type(ranged(cube))  # E: revealed type: tuple[IntTuple]
    reveal_type(keep_one(cube, one))  # E: revealed type: tuple[IntTuple[1, 3, 4]]
    reveal_type(keep_one(cube, dim))  # E: revealed type: tuple[IntTuple]


def unknown_rank(t: IntTuple) -> None:
    reveal_type(sw(t))  # E: revealed type: tuple[IntTuple]


# Operands that the operations cannot take.


@type_shape_dsl_function
def shapes_not_named(x: IntTuple, y: IntTuple) -> IntTuple:
    return dsl.einsum("i,i->i", (x, y))  # E: `dsl.einsum` shapes must be an `IntTuples` parameter or immutable alias


@type_shape_dsl_function
def shapes_of_one(x: IntTuple) -> IntTuple:
    return dsl.einsum("i->i", x)  # E: einsum operands must be annotated as `IntTuples`


@type_shape_dsl_function
def equation_computed(xs: IntTuples) -> IntTuple:
    return dsl.einsum("i" + "j", xs)  # E: Flag string expressions support only literals and immutable aliases


@type_shape_dsl_function
def pattern_from_int(x: IntTuple, p: int) -> IntTuple:
    return dsl.rearrange(p, x)  # E: Flag operation requires a compatible Flag parameter


@type_shape_dsl_function
def lengths_not_named(x: IntTuple, n: Int) -> IntTuple:
    return dsl.repeat("a -> a b", x, n)  # E: einops axis lengths must be annotated as `NamedInts`


@type_shape_dsl_function
def too_few(x: IntTuple) -> IntTuple:
    return dsl.rearrange("a -> a")  # E: `dsl.rearrange` requires two or three positional arguments # E: Missing argument


@type_shape_dsl_function
def axis_from_string(x: IntTuple, axis: str) -> IntTuple:
    return dsl.axis_reduce(x, axis, False, False, False, False)  # E: `dsl.axis_reduce` requires an `IntTuple` shape and a Flag[int | tuple[int, ...] | None] axis


@type_shape_dsl_function
def axis_reduce_short(x: IntTuple, axis: int) -> IntTuple:
    return dsl.axis_reduce(x, axis, False, False, False)  # E: `dsl.axis_reduce` requires six positional arguments # E: Missing argument


@type_shape_dsl_function
def index_as_shape(x: IntTuple) -> IntTuple:
    return dsl.rearrange("a -> a", x[0])  # E: IntTuple shape expression subscripts must use slice syntax


@type_shape_dsl_function
def stepped(x: IntTuple) -> IntTuple:
    return x[::2]  # E: IntTuple slices do not support steps


@type_shape_dsl_function
def sliced_list(xs: IntTuples) -> IntTuples:
    return xs[1:]  # E: `IntTuples` does not support slicing


@type_shape_dsl_function
def starred_dimensions(x: IntTuple, n: Int) -> IntTuple:
    return dsl.IntTuple((n, *x))  # E: `dsl.IntTuple` does not support starred elements


@type_shape_dsl_function
def listed_dimensions(n: Int) -> IntTuple:
    return dsl.IntTuple([n, n])  # E: `dsl.IntTuple` argument must be a fixed tuple or bounded generator


@type_shape_dsl_function
def concat_of_dimension(x: IntTuple) -> IntTuple:
    return dsl.concat(x, x[0])  # E: IntTuple shape expression subscripts must use slice syntax


@type_shape_dsl_function
def no_shapes(n: Int) -> IntTuples:  # !E: type_shape_dsl_function
    return dsl.IntTuples(())


# A shape operand is one shape; choosing between two is written with `if` or a local.
@type_shape_dsl_function
def concat_of_chosen(x: IntTuple, y: IntTuple, f: bool) -> IntTuple:
    return dsl.concat(x if f else y, y)  # E: IntTuple shape expressions support parameters


@type_shape_dsl_function
def rearranged_choice(x: IntTuple, y: IntTuple, f: bool) -> IntTuple:
    return dsl.rearrange("a b -> b a", x if f else y)  # E: IntTuple shape expressions support


@type_shape_dsl_function
def shapes_of_choice(x: IntTuple, y: IntTuple, f: bool) -> IntTuples:
    return dsl.IntTuples((x, y if f else x))  # E: IntTuple shape expressions support


@type_shape_dsl_function
def concat_of_chosen_local(x: IntTuple, y: IntTuple, f: bool) -> IntTuple:  # !E: type_shape_dsl_function
    z = x if f else y
    return dsl.concat(z, y)
