# A class registered with `@shaped_array` carries a shape in its shape type argument: a list
# of dimensions, the bare `IntTuple` (any shape) or a type variable bounded by a shape.
from typing import Literal, reveal_type

from dimkits import IntTuple, IntVar, shaped_array


@shaped_array(shape="S")
class Tensor[S]: ...


@shaped_array(shape="S")
class Matrix[D, S]: ...


def read[N: IntVar, R: IntTuple](
    a: Tensor[[2, 3]],
    b: Tensor[[N, N + 1]],
    c: Matrix[int, [N]],
    d: Tensor[R],
) -> None:
    reveal_type(a)  # E: revealed type: Tensor[[2, 3]]
    reveal_type(b)  # E: revealed type: Tensor[[N, N + 1]]
    reveal_type(c)  # E: revealed type: Matrix[int, [N]]


@shaped_array(shape="S")
class Batched[K: IntVar, S]: ...


# An argument at an integer variable of the class is a dimension.
def batched[N: IntVar](a: Batched[4, [N, 2]], b: Batched[N + 1, [3]]) -> None:
    reveal_type(a)  # E: revealed type: Batched[4, [N, 2]]
    reveal_type(b)  # E: revealed type: Batched[N + 1, [3]]


def flip[N: IntVar, M: IntVar](x: Tensor[[N, M]]) -> Tensor[[M, N]]: ...


def use(t: Tensor[[4, 5]], u: Tensor[[4]]) -> None:
    reveal_type(flip(t))  # E: revealed type: Tensor[[5, 4]]
    flip(u)  # E: is not assignable to parameter `x`


def rejected(
    a: Tensor[[-2]],  # E: Tensor shape dimension must be non-negative, got -2
    b: Tensor[tuple[int, ...]],  # E: Unbounded tuple types cannot be used as shaped-array shape carriers
    c: Tensor[tuple[Literal[2], str]],  # E: Invalid shaped-array shape carrier `tuple[Literal[2], str]`
) -> None: ...


@shaped_array(shape="Q")  # E: Shape parameter `Q` is not a type parameter of class `Unknown`
class Unknown[S]: ...


# A class type of a registered class that a call finishes is read back as a shaped array: the
# shape given to the constructor, kept through methods and generic functions.
@shaped_array(shape="S")
class Built[S]:
    def __init__(self, shape: S) -> None: ...
    def clone(self) -> "Built[S]": ...


def same_shape[S](t: Built[S]) -> Built[S]: ...


def built(x: Built[[2, 3]]) -> Built[[2, 3]]:
    reveal_type(Built((2, 3)))  # E: revealed type: Built[[int, int]]
    reveal_type(x.clone())  # E: revealed type: Built[[2, 3]]
    reveal_type(same_shape(x))  # E: revealed type: Built[[2, 3]]
    reveal_type(same_shape)  # E: revealed type: [S](t: Built[S]) -> Built[S]
    u: Built[[2, 3]] = Built((2, 3))
    return Built((2, 3))
