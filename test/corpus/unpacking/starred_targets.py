# A starred target collects the middle of the value; targets after it count from the end.
from typing import TypeVarTuple, reveal_type

Ts = TypeVarTuple("Ts")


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


def variadic_parameter(t: tuple[*Ts], u: tuple[int, *Ts]) -> None:
    # The items of a variadic parameter unpack as `object`; their number is unknown.
    a, *b = t  # E: Cannot unpack tuple[*Ts] (of unknown size) into 1+ values
    reveal_type(a)  # E: revealed type: object
    reveal_type(b)  # E: revealed type: list[object]
    # A lone starred target takes them all, whatever their number.
    *w, = t
    [*x] = t
    for *y, in [t]:
        pass
    c, *d = u
    reveal_type(c)  # E: revealed type: int
    reveal_type(d)  # E: revealed type: list[object]
    for e in t:
        reveal_type(e)  # E: revealed type: ElementOf[Ts]
