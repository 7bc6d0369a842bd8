# Loops: a `for` target, a variable reassigned in a loop body (the read at the top of the body
# sees the binding before the loop and the one of the previous round), `for`-`else`.
def first_even(items: list[int]) -> int | None:
    found = None
    for item in items:
        if item % 2 == 0:
#          ^ def: main.py:5:9
#          ^ refs: main.py:5:9, main.py:6:12, main.py:11:21
#          ^ rename: entry => main.py:5:9, main.py:6:12, main.py:11:21
#          ^ hover: (variable) item: int
            found = item
            break
    else:
        found = -1
    return found
#          ^ def: main.py:11:13, main.py:14:9
#          ^ refs: main.py:4:5, main.py:11:13, main.py:14:9, main.py:15:12
#          ^ rename: result => main.py:4:5, main.py:11:13, main.py:14:9, main.py:15:12


def countdown(n: int) -> list[int]:
    seen = []
    while n > 0:
#         ^ def: main.py:21:15, main.py:26:9
        seen.append(n)
        n -= 1
    return seen
#          ^ rename: out => main.py:22:5, main.py:25:9, main.py:27:12
#          ^ rename: n => refused: already defined
