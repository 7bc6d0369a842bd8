# Tensor dimensions written in annotations: literals, integer variables, arithmetic and `abs`
# become canonical dimensions; anything else is reported where it is written.
from typing import Any, reveal_type

from dimkits import Elements, Int, IntTuple, IntTuples, IntVar


def accepted[N: IntVar, M: IntVar](
    a: IntTuple[2, N, N * 2],
    b: Int[3],
    c: IntTuple[int, Any],
    d: IntTuple,
    e: IntTuple[N + M, abs(N - 4)],
    f: IntTuple[N * N + 0, (N + 1) * 2],
) -> None:
    reveal_type(a)  # E: revealed type: IntTuple[2, N, 2 * N]
    reveal_type(b)  # E: revealed type: Int[3]
    reveal_type(c)  # E: revealed type: IntTuple[int, int]
    reveal_type(d)  # E: revealed type: IntTuple
    reveal_type(e)  # E: revealed type: IntTuple[N + M, abs(4 - N)]


def bare_forms[N: IntVar](a: Int, b: IntTuples, c: Int[N], d: IntTuple[IntVar[N]]) -> None:
    reveal_type(a)  # E: revealed type: Int[int]
    reveal_type(b)  # E: revealed type: tuple[IntTuple, ...]
    reveal_type(c)  # E: revealed type: Int[N]
    reveal_type(d)  # E: revealed type: IntTuple[N]


def spreads[S: IntTuple](
    a: IntTuple[1, *S, 3],
    b: IntTuple[1, *tuple[int, int]],
    c: IntTuple[*Elements[IntTuple[2, 3]]],
    d: IntTuple[*Any],
) -> None:
    reveal_type(a)  # E: revealed type: IntTuple[1, *S, 3]
    reveal_type(b)  # E: revealed type: IntTuple[1, int, int]
    reveal_type(c)  # E: revealed type: IntTuple[2, 3]
    reveal_type(d)  # E: revealed type: IntTuple


def rejected[N: IntVar, T, S: IntTuple](
    a: IntTuple[-1],  # E: Tensor shape dimension must be non-negative, got -1
    b: IntTuple[2 - 3],  # E: Tensor shape dimension must be non-negative, got -1
    c: IntTuple[N ** -1],  # E: Tensor shape exponent must not be negative
    d: IntTuple[N / 2],  # E: Unsupported operator `/` in tensor shape dimension
    e: IntTuple[N % 2],  # E: Unsupported operator `%` in tensor shape dimension
    f: IntTuple[2.0],  # E: Tensor shape dimensions must be integers, not floats
    g: IntTuple[T],  # E: Tensor shape dimensions must be integer literals or type variables, got `T`
    h: Int[3, 4],  # E: Expected 1 type argument for `Int`, got 2
    i: IntTuple[9223372036854775808],  # E: Tensor shape dimension too large
    j: IntTuple[abs(N, 1)],  # E: `abs` requires exactly one positional integer argument
    k: IntTuple[*S, *S],  # E: `IntTuple` can have at most one unpacked shape carrier
    l: IntTuple[*Elements[IntTuple[1, *S]]],  # E: Cannot expand a symbolic-rank `IntTuple[...]` value
    m: IntTuple[*str],  # E: Unpacked type in `IntTuple` must be an `IntTuple` or integer tuple
    n: Int[-1],  # E: Tensor shape dimension must be non-negative, got -1
) -> None: ...


# An exponent is rejected when its sign is negative by its structure, as written or in its
# canonical form, not only when it is a negative number; an exponent of unknown sign is kept.
def exponent_signs[N: IntVar, M: IntVar](
    a: IntTuple[N ** (1 - 2)],  # E: Tensor shape exponent must not be negative
    b: IntTuple[N ** (-1 - abs(M))],  # E: Tensor shape exponent must not be negative
    c: IntTuple[N ** (0 - abs(M) - 1)],  # E: Tensor shape exponent must not be negative
    d: IntTuple[N ** (0 - M), N ** abs(M), N ** (abs(M) - 1)],
) -> None:
    reveal_type(d)  # E: revealed type: IntTuple[N ** -M, N ** abs(M), N ** (abs(M) - 1)]
