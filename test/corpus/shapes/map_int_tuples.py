# `MapIntTuples[mapper, source]` maps a one-parameter lambda over a tuple of shapes: it stands
# for the tuple of the lambda's body with the parameter replaced by each shape in turn.
from typing import reveal_type

from dimkits import IntTuple, MapIntTuples, shaped_array


@shaped_array(shape="S")
class Tensor[S]: ...


def concrete(
    a: MapIntTuples[lambda s: Tensor[s], tuple[IntTuple[2, 3], IntTuple[4]]],
    b: MapIntTuples[lambda s: tuple[s, s], tuple[IntTuple[5]]],
    c: MapIntTuples[lambda s: Tensor[s], tuple[()]],
    d: MapIntTuples[lambda s: Tensor[s], tuple[IntTuple[7], ...]],
) -> None:
    reveal_type(a)  # E: revealed type: tuple[Tensor[[2, 3]], Tensor[[4]]]
    reveal_type(b)  # E: revealed type: tuple[tuple[IntTuple[5], IntTuple[5]]]
    reveal_type(c)  # E: revealed type: tuple[()]
    reveal_type(d)  # E: revealed type: tuple[Tensor[[7]], ...]


def malformed(
    a: MapIntTuples[lambda s: Tensor[s]],  # E: Expected 2 type arguments for `MapIntTuples`, got 1
    b: MapIntTuples[Tensor, tuple[()]],  # E: First argument to `MapIntTuples` must be a lambda
    c: MapIntTuples[lambda s, t: s, tuple[()]],  # E: Mapper for `MapIntTuples` must have exactly one positional parameter
    d: MapIntTuples[lambda *s: s, tuple[()]],  # E: Mapper for `MapIntTuples` must have exactly one positional parameter
    e: MapIntTuples[lambda s=1: s, tuple[()]],  # E: must have exactly one positional parameter without a default
    f: MapIntTuples[lambda s: s, int],  # E: Source argument to `MapIntTuples` must be an `IntTuples` value, got `int`
    g: MapIntTuples[lambda s: s, tuple[str]],  # E: Source argument to `MapIntTuples` must contain only `IntTuple` values
) -> None:
    # A malformed mapping stands for `tuple[Any, ...]` and reports nothing further.
    reveal_type(f)  # E: revealed type: tuple[Unknown, ...]


# As a parameter's annotation over a type variable, the mapping is a pattern: the argument's
# members are matched against the mapper's body, which recovers the shapes of the source.
def stack[Ts: tuple[IntTuple, ...]](xs: MapIntTuples[lambda s: Tensor[s], Ts]) -> Ts: ...


def use_stack(a: Tensor[[2, 3]], b: Tensor[[4]], n: int) -> None:
    reveal_type(stack((a, b)))  # E: revealed type: tuple[IntTuple[2, 3], IntTuple[4]]
    reveal_type(stack([a, b]))  # E: revealed type: tuple[IntTuple[2, 3], IntTuple[4]]
    reveal_type(stack(()))  # E: revealed type: tuple[()]
    stack((a, n))  # E: is not assignable to parameter `xs`
    stack([*[a]])  # E: Starred list elements are not supported by a `MapIntTuples` parameter pattern


# In its own body the pattern parameter is used as the tuple it stands for when nothing more is
# known: a tuple of arrays of any shape.
def body_use[Ts: tuple[IntTuple, ...]](xs: MapIntTuples[lambda s: Tensor[s], Ts]) -> None:
    reveal_type(xs[0])  # E: revealed type: Tensor[tuple[Unknown, ...]]
    reveal_type(len(xs))  # E: revealed type: int
    for x in xs:
        reveal_type(x)  # E: revealed type: Tensor[tuple[Unknown, ...]]
