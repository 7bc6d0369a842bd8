# A value whose element type was left unsolved by an earlier call (an empty list, an
# unannotated parameter) still iterates: its elements are unknown.
import itertools
from typing import reveal_type

ITEMS = []


def walk(xs, ys) -> None:
    for x in reversed(ITEMS):  # !E: not iterable
        reveal_type(x)  # E: revealed type: Unknown
    for a, b in itertools.product(xs, ys):  # !E: not iterable
        reveal_type(a)  # E: revealed type: Unknown
    for m in map(str, xs):  # !E: not iterable
        reveal_type(m)  # E: revealed type: str
