# An f-string is a literal string only when every interpolated value is one.
from typing import LiteralString, reveal_type


def values(n: int, s: LiteralString) -> None:
    reveal_type(f"ab" "cd")  # E: revealed type: Literal['abcd']
    reveal_type(f"x{n}")  # E: revealed type: str
    reveal_type(f"x{s}")  # E: revealed type: LiteralString
    reveal_type(f"x{'a'}")  # E: revealed type: LiteralString
