# A `for` loop binds its target on each pass, so after a loop over an iterable that may be
# empty a target name that was not bound before the loop may be unbound, as a name the body
# assigns may be. A loop over a non-empty display, or over `range(n)` with a literal `n` of 1
# or more, runs at least once; a name bound before the loop keeps that value as one of the
# types it may have.
from typing import reveal_type


def last(xs: list[int]) -> int:
    for x in xs:
        pass
    return x  # E: `x` may be uninitialized


def unpacked(xs: list[tuple[int, str]]) -> None:
    for i, (n, s) in enumerate(xs):
        pass
    print(i)  # E: `i` may be uninitialized
    print(s)  # E: `s` may be uninitialized


def else_clause(xs: list[int]) -> None:
    for x in xs:
        if x > 0:
            break
    else:
        print(x)  # E: `x` may be uninitialized
        return
    # Only a `break` gets here, after a pass bound `x`.
    print(x)


def bound_before(xs: list[str]) -> None:
    x = 0
    for x in xs:
        reveal_type(x)  # E: revealed type: str
    reveal_type(x)  # E: revealed type: Literal[0] | str


def runs_at_least_once() -> None:
    for x in [1, 2]:
        pass
    for y in range(3):
        pass
    print(x, y)


def read_in_the_body(xs: list[int]) -> None:
    for x in xs:
        print(x)
        for y in xs:
            print(x, y)
