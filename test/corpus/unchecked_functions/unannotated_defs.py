# With `check-unannotated-defs` off, a function without any annotation returns an unknown value
# and its body is not checked; its parameters still come from its signature. One annotation
# makes the function checked again.
from typing import reveal_type


def f():
    return 1


def g():
    x: str = 1


def h(a, b=1, *args, c, d=None, **kw):
    pass


def k(c: int):
    return 1


s: str = f()
reveal_type(f)  # E: revealed type: () -> Unknown
reveal_type(h)  # E: revealed type: (a: Unknown, b: int | Unknown = 1, *args: Unknown, c: Unknown, d: Unknown | None = None, **kw: Unknown) -> Unknown
reveal_type(k)  # E: revealed type: (c: int) -> Literal[1]
