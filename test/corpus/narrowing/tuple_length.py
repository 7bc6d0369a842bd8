# `len` tests narrow unions of tuples of different lengths.
from typing import Literal, NamedTuple, reveal_type


def by_length(t: tuple[int] | tuple[int, str]) -> None:
    if len(t) == 2:
        reveal_type(t)  # E: revealed type: tuple[int, str]
    else:
        reveal_type(t)  # E: revealed type: tuple[int]


def discriminated(t: tuple[int, int] | tuple[str, str, str]) -> None:
    if len(t) == 3:
        reveal_type(t[0])  # E: revealed type: str


# An unbounded tuple takes the tested length; a test it may pass or fail at any length keeps it.
def unbounded(t: tuple[int, ...]) -> None:
    if len(t) == 2:
        reveal_type(t)  # E: revealed type: tuple[int, int]
    if len(t) == 0:
        reveal_type(t)  # E: revealed type: tuple[()]
    if len(t) != 2:
        reveal_type(t)  # E: revealed type: tuple[int, ...]
    if len(t) > 2:
        reveal_type(t)  # E: revealed type: tuple[int, ...]
    # A length far too large to spell out leaves the tuple as it is.
    if len(t) == 10**12:
        reveal_type(t)  # E: revealed type: tuple[int, ...]


# An unpacked middle is dropped at the shortest length and spelled out beyond it; no length
# below the fixed elements' count is possible.
def unpacked_middle(t: tuple[int, *tuple[str, ...], bytes]) -> None:
    if len(t) == 1:
        reveal_type(t)  # E: revealed type: Never
    if len(t) == 2:
        reveal_type(t)  # E: revealed type: tuple[int, bytes]
    if len(t) == 4:
        reveal_type(t)  # E: revealed type: tuple[int, str, str, bytes]
    if len(t) < 2:
        reveal_type(t)  # E: revealed type: Never
    if len(t) < 3:
        reveal_type(t)  # E: revealed type: tuple[int, *tuple[str, ...], bytes]


# Members that are no tuples pass every length test.
def tuple_or_list(t: tuple[int, str] | list[int]) -> None:
    if len(t) > 2:
        reveal_type(t)  # E: revealed type: list[int]
    if len(t) < 2:
        reveal_type(t)  # E: revealed type: list[int]


# A string literal's length counts characters, not bytes.
def string_literals(s: Literal["ab", "abcd"], wide: Literal["éé"]) -> None:
    if len(s) > 2:
        reveal_type(s)  # E: revealed type: Literal['abcd']
    if len(wide) > 2:
        reveal_type(wide)  # E: revealed type: Never
    if len(wide) > 1:
        reveal_type(wide)  # E: revealed type: Literal['éé']


class Pair(NamedTuple):
    first: int
    second: int


# A named tuple has the length of its fields.
def named_tuple(p: Pair) -> None:
    if len(p) == 3:
        reveal_type(p)  # E: revealed type: Never
    if len(p) != 3:
        reveal_type(p)  # E: revealed type: Pair
