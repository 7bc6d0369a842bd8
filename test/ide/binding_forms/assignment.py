# Assignments of every shape: each binding of a name in a scope is the same variable.
def totals(values: list[int]) -> tuple[int, int]:
    total = 0
    count: int = 0
    for v in values:
        total += v
#       ^ def: main.py:6:9
#       ^ refs: main.py:3:5, main.py:6:9, main.py:12:5, main.py:12:13, main.py:13:12
#       ^ hover: (variable) total: int
        count = count + 1
#               ^ def: main.py:4:5, main.py:10:9
    total = total
    return total, count
#          ^ def: main.py:12:5
#          ^ refs: main.py:3:5, main.py:6:9, main.py:12:5, main.py:12:13, main.py:13:12
#          ^ rename: acc => main.py:3:5, main.py:6:9, main.py:12:5, main.py:12:13, main.py:13:12
#                 ^ rename: n => main.py:4:5, main.py:10:9, main.py:10:17, main.py:13:19


def unpack(pair: tuple[int, str]) -> str:
    first = second = pair
    number, text = pair
    head, *rest = [number, 2, 3]
#           ^ hover: (variable) rest: list[int]
    first, second = second, first
    return text * number + str(first) + str(second) + str(rest) + str(head)
#                                 ^ def: main.py:25:5
#                                 ^ refs: main.py:21:5, main.py:25:5, main.py:25:29, main.py:26:32
#                                 ^ rename: one => main.py:21:5, main.py:25:5, main.py:25:29, main.py:26:32
#          ^ rename: text2 => main.py:22:13, main.py:26:12


# At module level too, and a function reads the module's variable.
LIMIT = 10
LIMIT = LIMIT * 2


def limited(n: int) -> int:
    return min(n, LIMIT)
#                 ^ def: main.py:34:1, main.py:35:1
#                 ^ refs: main.py:34:1, main.py:35:1, main.py:35:9, main.py:39:19
#                 ^ rename: CAP => main.py:34:1, main.py:35:1, main.py:35:9, main.py:39:19
#                 ^ rename: n => refused: would refer to another `n`
