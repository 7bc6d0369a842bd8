# A lambda takes its parameter types from the callable type it is checked against.
from typing import Callable, reveal_type


def apply(f: Callable[[int], int]) -> int:
    return f(1)


apply(lambda x: x + 1)
inc: Callable[[int], int] = lambda x: reveal_type(x)  # E: revealed type: int
reveal_type(lambda x=1: x)  # E: revealed type: (x: int = ...) -> int
upper: Callable[[int], str] | Callable[[str], str] = lambda s: s.upper()
