# A mapping pattern reads its keys from the part of the subject that is a mapping; a subject
# that can never be one leaves nothing to read, so the key lookups report nothing.
from typing import reveal_type


def on_int(x: int) -> None:
    match x:
        case {"k": 1}:  # E: Case pattern can never match subject of type `int`
            pass


def on_union(x: int | dict[str, int]) -> None:
    match x:
        case {"k": v}:
            reveal_type(v)  # E: revealed type: int
