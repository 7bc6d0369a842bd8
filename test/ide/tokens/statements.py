import sys
from typing import TypeVar


type Alias = int
# <- token: keyword


class Box:
    if sys.version_info >= (3, 0):
        def get(self) -> int:
#           ^ token: method
            return 0


def f[T](a: T, *args: int, **kw: int) -> T:
#     ^ token: typeParameter
#               ^ token: parameter
#                            ^ token: parameter
    return a


if sys.version_info < (3, 0):
    old = 1
#   ^ token: variable
else:
    new = 2


def g(cls) -> None:
#     ^ token: parameter selfParameter
    f(a=1)
#     ^ token: parameter


with open("x") as (h, j):
#                  ^ token: variable
    pass

try:
    pass
except ValueError as err:
#                    ^ token: variable
    pass

n: int
# <- token: variable
