# Shape functions over lists of shapes: a tuple of shapes is a known list, an unbounded tuple
# a list of unknown length whose members are known alike.
from typing import reveal_type

from dimkits import Int, IntTuple, IntTuples, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def with_count(xs: IntTuples) -> IntTuples:
    return dsl.IntTuples((dsl.IntTuple((len(xs),)), dsl.IntTuple((2, 3))))


@type_shape_dsl_function
def sizes(xs: IntTuples) -> IntTuple:
    return dsl.IntTuple(dsl.prod(x) for x in xs)


def counted[T: tuple[IntTuple, ...]](x: T) -> tuple[with_count(T)]: ...
def sized[T: tuple[IntTuple, ...]](x: T) -> tuple[sizes(T)]: ...


def use(a: tuple[IntTuple[2], IntTuple[3, 4]], b: tuple[IntTuple[5], ...]) -> None:
    reveal_type(counted(a))  # E: revealed type: tuple[tuple[IntTuple[2], IntTuple[2, 3]]]
    reveal_type(sized(a))  # E: revealed type: tuple[IntTuple[2, 12]]
    # The length is not known: the count is some dimension, the sizes unknown.
    reveal_type(counted(b))  # E: revealed type: tuple[tuple[IntTuple[int], IntTuple[2, 3]]]
    reveal_type(sized(b))  # E: revealed type: tuple[IntTuple]
