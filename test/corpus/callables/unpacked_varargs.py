# `*args: *tuple[...]` takes positional arguments shaped like the tuple: its fixed elements are
# owed even when nothing else is passed.
from typing import reveal_type


def pair(*args: *tuple[int, str]) -> None:
    reveal_type(args)  # E: revealed type: tuple[int, str]


def head_then_strs(*args: *tuple[int, *tuple[str, ...]]) -> None: ...


def strs_then_tail(x: bytes, *args: *tuple[*tuple[str, ...], int]) -> None: ...


pair(1, "a")
pair()  # E: Expected 2 more positional arguments in function `pair`
head_then_strs(1)
head_then_strs(1, "a", "b")
head_then_strs()  # E: Expected 1 more positional argument in function `head_then_strs`
head_then_strs(1, 2)  # E: Unpacked argument `tuple[Literal[1], Literal[2]]` is not assignable to parameter `*args`
strs_then_tail(b"", "a", 1)
strs_then_tail(b"")  # E: Expected 1 more positional argument in function `strs_then_tail`
