# Dimension arithmetic is brought to one canonical form, so dimensions that are equal by the
# rules of integer arithmetic are the same type: products merge powers of one base, floor
# divisions cancel common factors, and an absolute value keeps one of two operands that differ
# only in sign.
from typing import reveal_type

from dimkits import IntTuple, IntVar


def products_and_powers[N: IntVar, M: IntVar](
    a: IntTuple[2**N * 2**M, N**2 * N**3, 8 * 2**N, 3 * 2**N],
    b: IntTuple[2**N * 2 ** (0 - N), (N**2) ** 3, N**0, N * N**2],
    c: IntTuple[2**10, 2 * (N + 1), (N + 1) * (N + 2)],
) -> None:
    reveal_type(a)  # E: revealed type: IntTuple[2 ** (N + M), N ** 5, 2 ** (N + 3), 3 * 2 ** N]
    reveal_type(b)  # E: revealed type: IntTuple[1, N ** 6, 1, N * N ** 2]
    reveal_type(c)  # E: revealed type: IntTuple[1024, 2 * N + 2, 3 * N + N * N + 2]


def floor_division[N: IntVar, M: IntVar, K: IntVar](
    a: IntTuple[N // N, (6 * N) // 3, (N * M) // N, N // 1, 0 // N],
    b: IntTuple[(6 * N) // (4 * M), (N + 6) // 3, (N + 7) // 3],
    c: IntTuple[(N * K + M * K) // K, (N * K + M) // K, (2 * N + 2 * M) // 2],
    d: IntTuple[(N // 2) // 3, (N // 2) // M, 7 // 2],
) -> None:
    reveal_type(a)  # E: revealed type: IntTuple[1, 2 * N, M, N, 0]
    reveal_type(b)  # E: revealed type: IntTuple[3 * N // (2 * M), N // 3 + 2, (N + 7) // 3]
    reveal_type(c)  # E: revealed type: IntTuple[N + M, (M + N * K) // K, (2 * N + 2 * M) // 2]
    reveal_type(d)  # E: revealed type: IntTuple[N // 6, N // 2 // M, 3]


def absolute_values[N: IntVar, M: IntVar](
    a: IntTuple[abs(0 - N), abs(N), abs(abs(N)), abs(N * N), abs(N + 1)],
    b: IntTuple[abs(M - N), abs(N - M), abs(2 - 5)],
) -> None:
    reveal_type(a)  # E: revealed type: IntTuple[abs(N), abs(N), abs(N), abs(N * N), abs(N + 1)]
    reveal_type(b)  # E: revealed type: IntTuple[abs(N - M), abs(N - M), 3]


def same_dimensions[N: IntVar, M: IntVar](
    a: IntTuple[2**N * 2**M], b: IntTuple[(6 * N) // 3], c: IntTuple[abs(M - N)]
) -> None:
    x: IntTuple[2 ** (N + M)] = a
    y: IntTuple[2 * N] = b
    z: IntTuple[abs(N - M)] = c
    w: IntTuple[N] = b  # E: is not assignable


# A sum lists its terms in one order whatever order they are written or declared in: terms
# before negative terms, the constant last of its group, a single symbol before a product, and
# symbols by where they are declared.
def sum_order[N: IntVar, M: IntVar](
    a: IntTuple[2 * N - 3 + M, M + 2 * N - 3, 2 * M + N, N * M + N + 1, 3 - N - M, 1 - 2 * M - N],
) -> None:
    reveal_type(a)  # E: revealed type: IntTuple[M + 2 * N - 3, M + 2 * N - 3, N + 2 * M, N + N * M + 1, 3 - N - M, 1 - 2 * M - N]


def sum_order_declared_late[M: IntVar, N: IntVar](
    a: IntTuple[2 * N - 3 + M, 2 * M + N, N * M + N + 1, 3 - N - M],
) -> None:
    reveal_type(a)  # E: revealed type: IntTuple[M + 2 * N - 3, N + 2 * M, N + M * N + 1, 3 - M - N]
