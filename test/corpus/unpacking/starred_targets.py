# A starred target collects the middle of the value; targets after it count from the end.
from typing import reveal_type


def fixed(q: tuple[int, str, float, bytes]) -> None:
    a, *b, c = q
    reveal_type(b)  # E: revealed type: list[float | str]
    w, *x, y, z = q
    reveal_type(x)  # E: revealed type: list[str]
    reveal_type(y)  # E: revealed type: float


def variadic(t: tuple[int, *tuple[str, ...], bytes]) -> None:
    a, b, *c = t
    reveal_type(b)  # E: revealed type: bytes | str
    d, e, *f, g = t
    reveal_type(e)  # E: revealed type: str
    reveal_type(g)  # E: revealed type: bytes
    *h, i = t
    reveal_type(h)  # E: revealed type: list[int | str]


def strings() -> None:
    a, b = "abc"  # E: Cannot unpack Literal['abc'] (of size 3) into 2 values
    c, d = "ab"
    reveal_type(c)  # E: revealed type: LiteralString
    (e,) = b"xy"  # E: Cannot unpack Literal[b'xy'] (of size 2) into 1 value


def never_reported(xs: list[int], n: tuple[int, ...]) -> None:
    a, b, c, d = xs
    e, f = n
