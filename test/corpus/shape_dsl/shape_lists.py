# Shape functions over lists of shapes: a tuple of shapes is a known list, an unbounded tuple
# a list of unknown length whose members are known alike.
from typing import reveal_type

from dimkits import Flag, Int, IntTuple, IntTuples, type_shape_dsl_function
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


@type_shape_dsl_function
def with_one(xs: IntTuples) -> IntTuples:
    return dsl.IntTuples(dsl.concat(x, dsl.IntTuple((1,))) for x in xs)


@type_shape_dsl_function
def of_rank(xs: IntTuples, k: int) -> IntTuples:
    return dsl.IntTuples(x for x in xs if len(x) == k)


def extended[T: tuple[IntTuple, ...]](x: T) -> with_one(T): ...
def ranked[T: tuple[IntTuple, ...], K: Flag[int]](x: T, k: K) -> of_rank(T, K): ...
def rank_one[T: tuple[IntTuple, ...]](x: T) -> of_rank(T, 1): ...


def use_generated(
    a: tuple[IntTuple[2], IntTuple[3, 4]],
    b: tuple[IntTuple[5], ...],
    same: tuple[IntTuple[7], IntTuple[7]],
    n: int,
) -> None:
    reveal_type(extended(a))  # E: revealed type: tuple[IntTuple[2, 1], IntTuple[3, 4, 1]]
    # A list of unknown length maps its one known member.
    reveal_type(extended(b))  # E: revealed type: tuple[IntTuple[5, 1], ...]
    reveal_type(rank_one(a))  # E: revealed type: tuple[IntTuple[2]]
    # An undecided filter keeps the members it may pass, but not their number.
    reveal_type(ranked(same, n))  # E: revealed type: tuple[IntTuple[7], ...]
