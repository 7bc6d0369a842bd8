# An augmented assignment takes both sides member by member, as the binary operator does: a
# value that is partly unknown leaves the known members' results known.
from typing import reveal_type


def flags(flag: bool, unknown, pick):
    found = False if pick else unknown
    value = flag if pick else unknown
    reveal_type(found | value)  # E: revealed type: bool | Unknown
    found |= value
    reveal_type(found)  # E: revealed type: bool | Unknown


def numbers(n: int | str, m: int | float):
    total = 0
    total += m
    reveal_type(total)  # E: revealed type: float | int
    text = ""
    text += n  # E: `+=` is not supported between `Literal['']` and `int | str`
