# Type parameters declared in brackets: functions, classes, bounds and constraints.
from typing import reveal_type


def first[T](items: list[T]) -> T:
    return items[0]


def longest[S: str](a: S, b: S) -> S:
    return a if len(a) >= len(b) else b


def shout[S: str](s: S) -> S:
    return s


class Pair[L, R]:
    def __init__(self, left: L, right: R) -> None:
        self.left = left
        self.right = right

    def swap(self) -> "Pair[R, L]":
        return Pair(self.right, self.left)


def use(xs: list[bytes], s: str, n: int) -> None:
    reveal_type(first(xs))  # E: revealed type: bytes
    reveal_type(longest(s, s))  # E: revealed type: str
    shout(n)  # E: is not assignable to upper bound `str` of type variable `S`
    p = Pair(n, s)
    reveal_type(p)  # E: revealed type: Pair[int, str]
    reveal_type(p.swap())  # E: revealed type: Pair[str, int]
