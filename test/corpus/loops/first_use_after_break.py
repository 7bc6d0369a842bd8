# A loop left by `break` does not hide what comes after it: an empty container made before
# the loop, and left alone by it, still takes its type from its first use after the loop.
from typing import reveal_type


def cond() -> bool: ...


def after_a_for(xs: list[int]) -> None:
    result = []
    for x in xs:
        if x:
            break
    result.append(1)
    reveal_type(result)  # E: revealed type: list[int]


def after_a_while_with_else() -> None:
    seen = {}
    while True:
        if cond():
            break
    else:
        pass
    seen["a"] = 1
    reveal_type(seen)  # E: revealed type: dict[str, int] (_["a"]: Literal[1])


def after_nested_loops() -> None:
    names = []
    while cond():
        for _ in range(3):
            if cond():
                break
        if cond():
            break
    names.append("n")
    reveal_type(names)  # E: revealed type: list[str]


# The loop that fills the container holds one that `break` leaves.
def filled_around_an_inner_break(rows: list[list[int]]) -> None:
    out = []
    for row in rows:
        for cell in row:
            if cell:
                break
        out.append((row, 0))
    reveal_type(out)  # E: revealed type: list[tuple[list[int], int]]


# A name the loop changes still joins its values at the `break`.
def changed_in_the_loop(xs: list[int]) -> None:
    found = None
    for x in xs:
        if x:
            found = x
            break
    reveal_type(found)  # E: revealed type: int | None
