import os


def add(a: int, b: int) -> int:
    """Add two numbers."""
#       ^ hover: none
    return a + b


total = add(1, 2)
#^ hover: (variable) total: int
add(3, 4)
#^ hover: (function) add: def add(
#^ hover: Add two numbers.


class Counter:
    """Counts things."""

    def __init__(self, start: int) -> None:
        self.value = start

    def bump(self) -> int:
        return self.value


c = Counter(1)
c.bump()
#  ^ hover: (method) bump: def bump(self: Counter) -> int
c.value
#  ^ hover: (attribute) value: int
os.path
#^ hover: (module) os
for item in [1, 2]:
#        ^ hover: (keyword) in
    pass
for item in [1, 2]:
#        ^ hover: Iteration over `list[int]`
    pass
squares = [n * n for n in range(3)]
#                      ^ hover: comprehension's iteration clause
if 1 in [1]:
#    ^ hover: (keyword) in
    pass
