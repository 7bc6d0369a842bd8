from typing import overload


@overload
def conv(x: int) -> int: ...
@overload
def conv(x: str) -> str: ...
def conv(x):
    return x


conv(1)
# ^ def: main.py:8:5


def outer() -> int:
    total = 1

    def inner() -> int:
        return total
#               ^ def: main.py:17:5

    return inner()
#           ^ def: main.py:19:9
