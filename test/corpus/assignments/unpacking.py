# Unpacking assignments: each target gets the element at its position; the number of
# targets must match a value of known length.
from typing import reveal_type


def exact(pair: tuple[int, str], triple: tuple[int, int, int]) -> None:
    a, b = pair
    reveal_type(a)  # E: revealed type: int
    reveal_type(b)  # E: revealed type: str
    c, d = triple  # E: Cannot unpack tuple[int, int, int] (of size 3) into 2 values
    e, f, g, h = pair  # E: Cannot unpack tuple[int, str] (of size 2) into 4 values


def starred(q: tuple[int, str, bytes, bool], one: tuple[int]) -> None:
    a, *b, c = q
    reveal_type(a)  # E: revealed type: int
    reveal_type(b)  # E: revealed type: list[bytes | str]
    reveal_type(c)  # E: revealed type: bool
    x, y, *z = one  # E: Cannot unpack tuple[int] (of size 1) into 2+ values


def from_list(xs: list[int]) -> None:
    # The length of a list is unknown: no arity check.
    a, b, c = xs
    reveal_type(a)  # E: revealed type: int
    first, *rest = xs
    reveal_type(rest)  # E: revealed type: list[int]


def variadic(t: tuple[int, *tuple[str, ...], bytes]) -> None:
    a, b = t
    reveal_type(a)  # E: revealed type: int
    reveal_type(b)  # E: revealed type: bytes
    (only,) = t  # E: Cannot unpack tuple[int, *tuple[str, ...], bytes] (of size 2+) into 1 value


def nested(p: tuple[int, tuple[str, bytes]]) -> None:
    n, (s, raw) = p
    reveal_type(s)  # E: revealed type: str
    reveal_type(raw)  # E: revealed type: bytes

