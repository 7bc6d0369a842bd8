# Conditions over two shapes decide the result where the dimensions are known and leave a
# dimension open where they are not (`K == 1` cannot be decided).
from typing import reveal_type

from dimkits import Int, IntTuple, IntVar, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def broadcast(x: IntTuple, y: IntTuple) -> IntTuple:
    if len(x) != len(y):
        return dsl.Invalid("ranks differ")
    if any(x[i] != y[i] and x[i] != 1 and y[i] != 1 for i in range(len(x))):
        return dsl.Invalid("shapes do not broadcast")
    return dsl.IntTuple(b if a == 1 else a for a, b in zip(x, y))


@type_shape_dsl_function
def sized(x: IntTuple, n: Int | None) -> IntTuple:
    if n is None:
        return x
    return dsl.concat(x, dsl.IntTuple((n,)))


def bc[S: IntTuple, R: IntTuple](a: S, b: R) -> tuple[broadcast(S, R)]: ...
def sz[S: IntTuple](a: S) -> tuple[sized(S, None)]: ...
def sz3[S: IntTuple](a: S) -> tuple[sized(S, 3)]: ...


def use[K: IntVar](
    p: IntTuple[2, 1], q: IntTuple[1, 5], r: IntTuple[3], u: IntTuple[4, 3], k: IntTuple[K, 1]
) -> None:
    reveal_type(bc(p, q))  # E: revealed type: tuple[IntTuple[2, 5]]
    bc(p, r)  # E: Cannot evaluate type-level shape DSL call: ranks differ
    bc(p, u)  # E: Cannot evaluate type-level shape DSL call: shapes do not broadcast
    reveal_type(bc(k, q))  # E: revealed type: tuple[IntTuple[int, 5]]
    reveal_type(sz(r))  # E: revealed type: tuple[IntTuple[3]]
    reveal_type(sz3(r))  # E: revealed type: tuple[IntTuple[3, 3]]
