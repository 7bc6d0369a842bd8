# A shape function called in a return annotation stays pending in the signature and is
# evaluated at each call, from the shapes the arguments give its type parameters.
from typing import reveal_type

from dimkits import Int, IntTuple, IntVar, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def joined(x: IntTuple, y: IntTuple) -> IntTuple:
    return dsl.concat(x, y)


@type_shape_dsl_function
def size(x: IntTuple) -> Int:
    """The number of elements."""
    return dsl.prod(x)


@type_shape_dsl_function
def flattened(x: IntTuple) -> IntTuple:
    if len(x) == 0:
        return dsl.Invalid("cannot flatten a scalar")
    return dsl.IntTuple((dsl.prod(x),))


@type_shape_dsl_function
def batched(x: IntTuple, n: Int) -> IntTuple:
    return dsl.concat(dsl.IntTuple((n,)), x)


@type_shape_dsl_function
def via_helper(x: IntTuple) -> IntTuple:
    return flattened(x)


@type_shape_dsl_function
def swapped(x: IntTuple, y: IntTuple) -> IntTuple:
    """The helper gets the arguments in the order written, not the caller's."""
    return joined(y, x)


def cat[S: IntTuple, R: IntTuple](a: S, b: R) -> tuple[joined(S, R)]: ...
def flat[S: IntTuple](t: S) -> tuple[flattened(S)]: ...
def flat_again[S: IntTuple](t: S) -> tuple[via_helper(S)]: ...
def numel[S: IntTuple](t: S) -> IntTuple[size(S)]: ...
def stack[S: IntTuple](t: S) -> tuple[batched(S, 8)]: ...
def cat_back[S: IntTuple, R: IntTuple](a: S, b: R) -> tuple[swapped(S, R)]: ...


def use(a: IntTuple[2, 3, 4], b: IntTuple[5], s: IntTuple[()]) -> None:
    reveal_type(cat(a, b))  # E: revealed type: tuple[IntTuple[2, 3, 4, 5]]
    reveal_type(cat_back(a, b))  # E: revealed type: tuple[IntTuple[5, 2, 3, 4]]
    reveal_type(flat(a))  # E: revealed type: tuple[IntTuple[24]]
    reveal_type(flat_again(a))  # E: revealed type: tuple[IntTuple[24]]
    reveal_type(numel(a))  # E: revealed type: IntTuple[24]
    reveal_type(stack(b))  # E: revealed type: tuple[IntTuple[8, 5]]
    flat(s)  # E: Cannot evaluate type-level shape DSL call: cannot flatten a scalar
    flat_again(s)  # E: Cannot evaluate type-level shape DSL call: cannot flatten a scalar


def symbolic[N: IntVar](a: IntTuple[N, 3, 2]) -> None:
    reveal_type(flat(a))  # E: revealed type: tuple[IntTuple[6 * N]]
    reveal_type(stack(a))  # E: revealed type: tuple[IntTuple[8, N, 3, 2]]


def open_rank(t: IntTuple) -> None:
    # The rank is not known: the test of `flattened` is undecided, the result open.
    reveal_type(flat(t))  # E: revealed type: tuple[IntTuple]
    reveal_type(stack(t))  # E: revealed type: tuple[IntTuple[8, *tuple[int, ...]]]


# A shape-function call may also be the whole return annotation.
def direct[S: IntTuple](x: S) -> joined(S, S): ...
def sized_directly[S: IntTuple](x: S) -> size(S): ...


def use_direct(a: IntTuple[2, 3]) -> None:
    reveal_type(direct(a))  # E: revealed type: IntTuple[2, 3, 2, 3]
    reveal_type(sized_directly(a))  # E: revealed type: Int[6]


def ordinary_call() -> type(None): ...  # E: Function call cannot be used in annotations. Did you mean `None`?
