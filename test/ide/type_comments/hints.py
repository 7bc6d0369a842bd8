# What a type comment declares needs no inlay hint: the type is written already.
from typing import List


def load():
#         ^ hint: none
    # type: () -> List[int]
    return []


def guess():
#          ^ hint:  -> list[int]
    return [1]


names = []  # type: List[str]
#    ^ hint: none
a, b = 1, ""  # type: int, str
#^ hint: none
#   ^ hint: none
plain = [1]
#    ^ hint: : list[int]
