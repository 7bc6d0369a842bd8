# A read inside a loop sees the values that come back around the loop, also when the name's
# entry into the loop went through a merge or a narrowing that left it unchanged.
from typing import reveal_type


def flag_after_merge(items: list[int], cond: bool) -> None:
    seen = False
    if cond:
        pass
    for item in items:
        reveal_type(seen)  # E: revealed type: bool
        if seen is False:  # !E: always
            pass
        seen = seen or item > 0


def flag_after_merge_while(cond: bool) -> None:
    done = False
    if cond:
        pass
    while cond:
        reveal_type(done)  # E: revealed type: bool
        done = not done


def narrowed_then_reassigned(x: int | str, items: list[int]) -> None:
    if isinstance(x, int):
        for item in items:
            reveal_type(x)  # E: revealed type: int | str
            x = str(item)


def narrowed_and_kept(x: int | str, items: list[int]) -> None:
    if isinstance(x, int):
        for _ in items:
            reveal_type(x)  # E: revealed type: int
