# A loop whose branches wrap the variable it carries (`x = [x]`, `x = (x,)`) would give it a
# type that grows with every pass over the loop. Past a nesting depth no real loop reaches,
# the deeper parts are taken as `Unknown` (and reported where the type is joined), so the
# loop's type settles at once and stays small. After branches, where each wrapping branch
# doubles the type, it is cut once it is both that deep and big.
import random
from typing import reveal_type


def grows(n: int):
    x = 1
    while random.random() < 0.5:
        if n:
            x = [x]
        if n > 1:  # E: A type joined here keeps growing
            x = (x,)
        if n > 2:
            x = [x]
        if n > 3:  # E: A type joined here keeps growing
            x = (x,)
    return x


def settles(n: int):
    # Loops that keep their types bounded are left as they are.
    x: list[int] | None = None
    total = 0
    while n:
        x = [n] if x is None else x + [n]
        total += len(x)
        n -= 1
    reveal_type(x)  # E: revealed type: list[int] | None
    reveal_type(total)  # E: revealed type: int


def wraps_once(n: int):
    # One wrap per pass grows the type by a level per pass: cut at the loop's head, where it
    # settles (no report that the loop did not converge). The cut keeps the class at the last
    # level, so the cut type is the one the next pass gives again.
    r = []
    for _ in range(n):  # E: A type joined here keeps growing  # !E: did not converge
        r = [r]
    reveal_type(r)  # E: revealed type: list[list[list[list[Unknown]] | list[Unknown]] | list[Unknown]] | list[Unknown]
    return r


def wraps_in_a_tuple(n: int):
    x = 1
    for _ in range(n):  # E: A type joined here keeps growing  # !E: did not converge
        x = (x,)
    reveal_type(x)  # E: revealed type: Literal[1] | tuple[Literal[1] | tuple[Literal[1] | tuple[Literal[1] | Unknown]]]
    return x


def deep_literal(flag: bool):
    # A deep type that does not grow is kept whole, after branches and at a loop's head.
    s = ["a", ["b", ["c", ["d", ["e", ["f", ["g", ["h", ["i", ["j"]]]]]]]]]]
    if flag:
        print(s)
    else:
        s = ["a", ["b", ["c", ["d", ["e", ["f", ["g", ["h", ["i", ["j"]]]]]]]]]]
    for _ in range(3):
        t = [[[[[[[[[[1]]]]]]]]]]
    reveal_type(s)  # E: revealed type: list[list[list[list[list[list[list[list[list[list[str] | str] | str] | str] | str] | str] | str] | str] | str] | str]
    reveal_type(t)  # E: revealed type: list[list[list[list[list[list[list[list[list[list[int]]]]]]]]]]


def wraps_two_ways(n: int):
    # Branches that wrap it two ways (`(x,)` beside `[x]`) give the cut type new members on
    # every pass, so the cut alone never settles: the head is then widened to the classes it
    # holds, with `Unknown` arguments, and reported there alone.
    x = 1
    while n:  # E: A type joined here keeps growing; it is widened to its classes  # !E: did not converge
        if n > 1:
            x = (x,)
        if n > 2:
            x = [x]
        n -= 1
    reveal_type(x)  # E: revealed type: Literal[1] | list[Unknown] | tuple[Unknown]
    return x


def wraps_two_ways_in_a_for(items: list[int]):
    x = []
    for item in items:  # E: A type joined here keeps growing; it is widened to its classes  # !E: did not converge
        if item:
            x = [x]
        else:
            x = (x, item)
    reveal_type(x)  # E: revealed type: list[Unknown] | tuple[Unknown, Unknown]
    return x
