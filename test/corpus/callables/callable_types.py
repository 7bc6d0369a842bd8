# Functions are assignable to `Callable` types whose parameters they accept and whose
# return type they produce.
from typing import Callable, reveal_type


def to_str(x: int) -> str:
    return str(x)


def needs_str(x: str) -> str:
    return x


def apply(f: Callable[[int], str], n: int) -> str:
    return f(n)


def use(n: int, s: str) -> None:
    reveal_type(to_str)  # E: revealed type: (x: int) -> str
    apply(to_str, n)
    apply(needs_str, n)  # E: Argument `(x: str) -> str` is not assignable to parameter `f` with type `(int) -> str`
    g: Callable[..., str] = needs_str
    h: Callable[[int], int] = to_str  # E: `(x: int) -> str` is not assignable to variable `h` with type `(int) -> int`
    f2: Callable[[int], str] = to_str
    f2(s)  # E: Argument `str` is not assignable to parameter with type `int`


def lambdas() -> None:
    f: Callable[[int], int] = lambda x: x + 1
    reveal_type(f)  # E: revealed type: (int) -> int
