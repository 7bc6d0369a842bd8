# Every name a target unpacks gets a hint: a starred one, one of a loop or of a nested target,
# a comprehension's; from a display, an element that is a literal hides it, and `Any` shows none.
from typing import Any


def g() -> int: ...


lst = [g()]
pairs = [(g(), "s")]
x1, *xs = lst
for a, b in pairs:
    pass
for c in lst:
    pass
p, *q = 1, g(), g()
r, (s1, s2) = 1, (g(), g())
anys: list[tuple[Any, int]] = []
for u, v in anys:
    pass
firsts = [k for k, _ in pairs]
# hints: : list[int] | : list[tuple[int, str]] | : int | : list[int] | : int | : str | : list[int] | : int | : int | : int | : list[int] | : int | : str
