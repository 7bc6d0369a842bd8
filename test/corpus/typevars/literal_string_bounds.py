# A type variable bounded by (or constrained to) `LiteralString` reads the attributes of `str`.
from typing import LiteralString, TypeVar, reveal_type

S = TypeVar("S", bound=LiteralString)
M = TypeVar("M", bound=int | LiteralString)
C = TypeVar("C", LiteralString, bytes)


def reads(s: S, m: M, c: C) -> None:
    reveal_type(s.upper())  # E: revealed type: LiteralString
    reveal_type(s.startswith("a"))  # E: revealed type: bool
    s.missing  # E: Object of class `str` has no attribute `missing`
    m.real  # E: Object of class `str` has no attribute `real`
    reveal_type(c.isdigit())  # E: revealed type: bool


def pep695[T: LiteralString](t: T) -> None:
    reveal_type(t.lower())  # E: revealed type: LiteralString
