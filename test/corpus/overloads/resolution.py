# A call of an overloaded function takes the return type of the first overload that accepts
# the arguments.
from typing import overload, reveal_type


@overload
def parse(raw: str) -> int: ...
@overload
def parse(raw: bytes) -> str: ...
@overload
def parse(raw: None) -> None: ...
def parse(raw: str | bytes | None) -> int | str | None:
    return None


def calls(s: str, b: bytes, n: int) -> None:
    reveal_type(parse(s))  # E: revealed type: int
    reveal_type(parse(b))  # E: revealed type: str
    reveal_type(parse(None))  # E: revealed type: None
    parse(n)  # E: No matching overload found for function


def union_argument(v: str | bytes) -> None:
    # A union argument is expanded: each member selects its overload.
    reveal_type(parse(v))  # E: revealed type: int | str
