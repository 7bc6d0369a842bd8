# A generic alias may refer to itself with other arguments: each level of the value applies
# the arguments its reference passes, once.
from typing import reveal_type

type Pair[T] = tuple[T, Pair[list[T]] | None]
type Tree[T] = T | list[Tree[T]]


def levels(p: Pair[int]) -> None:
    reveal_type(p[0])  # E: revealed type: int
    q = p[1]
    if q is not None:
        reveal_type(q[0])  # E: revealed type: list[int]
        r = q[1]
        if r is not None:
            reveal_type(r[0])  # E: revealed type: list[list[int]]


def trees(a: Tree[int], b: Tree[str]) -> None:
    a = b  # E: `Tree[str]` is not assignable to variable `a` with type `Tree[int]`
    ok: Tree[int] = [1, [2, [3]]]
    bad: Tree[int] = [1, [2, ["s"]]]  # E: is not assignable to variable `bad`
