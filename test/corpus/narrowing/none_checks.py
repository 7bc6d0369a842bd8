# Comparisons with `None` by identity narrow optional values.
from typing import reveal_type


def identity(x: int | None) -> int:
    if x is None:
        reveal_type(x)  # E: revealed type: None
        return 0
    reveal_type(x)  # E: revealed type: int
    return x


def negated(x: str | None) -> None:
    if x is not None:
        reveal_type(x)  # E: revealed type: str
    else:
        reveal_type(x)  # E: revealed type: None


def early_exit(x: bytes | None) -> bytes:
    if x is None:
        raise ValueError("missing")
    return x


def not_narrowed(x: int | None) -> int:
    return x  # E: Returned type `int | None` is not assignable to declared return type `int`
