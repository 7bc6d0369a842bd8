# Equality with literals and membership in literal tuples narrow literal unions.
from typing import Literal, reveal_type



def equality(m: Literal["r", "w", "a"]) -> None:
    if m == "r":
        reveal_type(m)  # E: revealed type: Literal['r']
    else:
        reveal_type(m)  # E: revealed type: Literal['a', 'w']


def membership(m: Literal["r", "w", "a"]) -> None:
    if m in ("r", "w"):
        reveal_type(m)  # E: revealed type: Literal['r', 'w']


def identity(b: Literal[1, 2] | None) -> None:
    if b is not None:
        reveal_type(b)  # E: revealed type: Literal[1, 2]
