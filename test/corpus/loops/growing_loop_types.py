# A loop whose branches wrap the variable it carries (`x = [x]`, `x = (x,)`) would give it a
# type that grows with every pass over the loop. Past a nesting depth no real loop reaches,
# the deeper parts are taken as `Unknown` (and reported at the loop), so the loop's type
# settles at once and stays small.
import random
from typing import reveal_type


def grows(n: int):
    x = 1  # E: A type joined here keeps growing
    while random.random() < 0.5:
        if n:  # E: A type joined here keeps growing
            x = [x]
        if n > 1:  # E: A type joined here keeps growing
            x = (x,)
        if n > 2:  # E: A type joined here keeps growing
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
