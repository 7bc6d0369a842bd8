# A test stored in a variable narrows where the variable is tested, as long as the names it
# tests keep the value they had when it was stored: outside a loop, and inside a loop that binds
# neither the variable nor those names. A loop that assigns one of them, before or after the
# test, may change it between the store and a later iteration's test.
from typing import Callable, Optional, reveal_type


def outside(key: Optional[Callable[[int], int]]) -> None:
    use_key = key is not None
    if use_key:
        reveal_type(key)  # E: revealed type: (int) -> int
    key = None
    if use_key:
        reveal_type(key)  # E: revealed type: None


def in_loops(xs: list[int], key: Optional[Callable[[int], int]] = None) -> None:
    use_key = key is not None
    for x in xs:
        if use_key:
            reveal_type(key)  # E: revealed type: (int) -> int
            key(x)
        while x:
            if not use_key:
                continue
            reveal_type(key)  # E: revealed type: (int) -> int
            x -= 1


def loop_assigns_name(xs: list[int], key: Optional[Callable[[int], int]] = None) -> None:
    use_key = key is not None
    for x in xs:
        if use_key:
            reveal_type(key)  # E: revealed type: ((int) -> int) | None
        key = None


def loop_assigns_condition(xs: list[int], key: Optional[Callable[[int], int]] = None) -> None:
    use_key = key is not None
    for x in xs:
        if use_key:
            reveal_type(key)  # E: revealed type: ((int) -> int) | None
        use_key = bool(x)
