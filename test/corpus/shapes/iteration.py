# A shape iterates by its dimensions: a loop or an unpacking sees each dimension's own type.
from typing import reveal_type

from dimkits import IntTuple, IntVar


def dimensions[N: IntVar](a: IntTuple[2, N, 3]) -> None:
    for x in a:
        reveal_type(x)  # E: revealed type: Int[2] | Int[3] | Int[N]
    p, q, r = a
    reveal_type(p)  # E: revealed type: Int[2]
    reveal_type(q)  # E: revealed type: Int[N]
    first, *rest = a
    reveal_type(rest)  # E: revealed type: list[Int[3] | Int[N]]
