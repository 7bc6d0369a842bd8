# Names bound in a function, a lambda or a comprehension belong to that scope alone: other
# modules that spell the same name hold no references to them, while a parameter is named by
# keyword arguments elsewhere and `global` or `nonlocal` names belong to the enclosing scope.
# --- counters.py
total = 0
# ^ refs: counters.py:1:1, counters.py:16:12, counters.py:17:5, users.py:1:28, users.py:3:11, users.py:5:13


def tally(values: list[int]) -> int:
    total = 0
#   ^ refs: counters.py:6:5, counters.py:10:9, counters.py:11:12
#   ^ rename: acc => counters.py:6:5, counters.py:10:9, counters.py:11:12
    for value in values:
        total += value
    return total


def bump(step: int) -> None:
#        ^ refs: counters.py:14:10, counters.py:17:14, users.py:3:6
    global total
    total += step
#   ^ refs: counters.py:1:1, counters.py:16:12, counters.py:17:5, users.py:1:28, users.py:3:11, users.py:5:13


def squares(limit: int) -> list[int]:
    return [n * n for n in range(limit)]
#                     ^ refs: counters.py:22:13, counters.py:22:17, counters.py:22:23
#                     ^ rename: k => counters.py:22:13, counters.py:22:17, counters.py:22:23


def counter() -> tuple[object, object]:
    count = 0
#   ^ refs: counters.py:28:5, counters.py:33:18, counters.py:34:9, counters.py:35:16, counters.py:38:16
#   ^ rename: hits => counters.py:28:5, counters.py:33:18, counters.py:34:9, counters.py:35:16, counters.py:38:16

    def inc() -> int:
        nonlocal count
        count += 1
        return count

    def peek() -> int:
        return count

    return inc, peek


scale = lambda factor: factor * 2
#              ^ refs: counters.py:43:16, counters.py:43:24
#              ^ rename: f => counters.py:43:16, counters.py:43:24
# --- users.py
from counters import bump, total, scale

bump(step=total)
count = 1
n = count + total
value = scale(n)
factor = value
