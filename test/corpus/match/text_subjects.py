# Text is never matched by a sequence pattern: a `str`, `bytes` or `bytearray` subject, and a
# literal of one of them, leaves nothing for `case [...]` to capture and is not unpacked.
from typing import Literal, LiteralString, reveal_type


def on_text(s: str, b: bytes, ba: bytearray, ls: LiteralString) -> None:
    match s:
        case [c]:
            reveal_type(c)  # E: revealed type: Never
    match b:
        case [c]:
            reveal_type(c)  # E: revealed type: Never
    match ba:
        case [c]:
            reveal_type(c)  # E: revealed type: Never
    match ls:
        case [c]:
            reveal_type(c)  # E: revealed type: Never


def on_literals(s: Literal["ab"], b: Literal[b"x"], both: Literal["ab", "cd"]) -> None:
    # E: Match on `Literal['ab']` is not exhaustive
    match s:
        case [c]:
            reveal_type(c)  # E: revealed type: Never
    # E: Match on `Literal[b'x']` is not exhaustive
    match b:
        case [c]:
            reveal_type(c)  # E: revealed type: Never
    # E: Match on `Literal['ab', 'cd']` is not exhaustive
    match both:
        case [c, d]:
            reveal_type(c)  # E: revealed type: Never


def mixed(value: Literal["ab"] | list[int]) -> None:
    match value:
        case [c]:
            reveal_type(c)  # E: revealed type: int
        case _:
            reveal_type(value)  # E: revealed type: Literal['ab'] | list[int]
