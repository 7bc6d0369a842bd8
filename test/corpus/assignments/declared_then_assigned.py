# A name declared once and assigned later holds the type of the latest value, as long as
# the value fits the declaration.
from typing import Any, reveal_type


def narrowed_by_assignment(a: int, s: str) -> None:
    v: int | str
    v = a
    reveal_type(v)  # E: revealed type: int
    v = s
    reveal_type(v)  # E: revealed type: str


def rejected(b: bytes) -> None:
    v: int | str
    v = b  # E: `bytes` is not assignable to variable `v` with type `int | str`


def wider_declaration(s: str) -> None:
    o: object
    o = s
    reveal_type(o)  # E: revealed type: str


def any_value() -> Any: ...


def gradual_values() -> None:
    # A value of unknown type takes the declared type, unless the declaration itself is
    # gradual.
    n: int
    n = any_value()
    reveal_type(n)  # E: revealed type: int
    a: Any
    a = any_value()
    reveal_type(a)  # E: revealed type: Any
    u: int | Any
    u = any_value()
    reveal_type(u)  # E: revealed type: Any


def gradual_value_after_a_narrower_one() -> None:
    # The name held something other than its declared type just before: what the unknown value
    # replaces is not known to be an `int`, so the name is `Any`.
    n: int
    n = True
    reveal_type(n)  # E: revealed type: Literal[True]
    n = any_value()
    reveal_type(n)  # E: revealed type: Any
