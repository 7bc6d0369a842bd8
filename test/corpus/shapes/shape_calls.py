# Integer variables in a function's shapes are solved from the arguments' shapes at a call,
# and the result's shape is computed from them; shapes that disagree are reported.
from typing import reveal_type

from dimkits import Int, IntTuple, IntVar


def swap[N: IntVar, M: IntVar](x: IntTuple[N, M]) -> IntTuple[M, N]: ...
def doubled[N: IntVar](x: IntTuple[N]) -> IntTuple[N * 2, N + 1]: ...
def same[N: IntVar](x: IntTuple[N], y: IntTuple[N]) -> Int[N]: ...


def use(a: IntTuple[2, 3], b: IntTuple[4], c: IntTuple[5]) -> None:
    reveal_type(swap(a))  # E: revealed type: IntTuple[3, 2]
    reveal_type(doubled(b))  # E: revealed type: IntTuple[8, 5]
    reveal_type(same(b, b))  # E: revealed type: Int[4]
    same(b, c)  # E: Argument `IntTuple[5]` is not assignable to parameter `y` with type `IntTuple[4]`
    swap(b)  # E: Argument `IntTuple[4]` is not assignable to parameter `x`
    ok: IntTuple[3, 2] = swap(a)
    bad: IntTuple[2, 2] = swap(a)  # E: `IntTuple[3, 2]` is not assignable to variable `bad`


def symbolic[K: IntVar](x: IntTuple[K, 3]) -> None:
    reveal_type(swap(x))  # E: revealed type: IntTuple[3, K]
