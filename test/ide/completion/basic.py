# --- tools/helpers.py
def frobnicate() -> int:
    return 1
# --- util.py
def alpha() -> None: ...
def beta() -> None: ...
# --- main.py
from util import al
#                 ^ complete: alpha, beta


class Box:
    width: int = 1

    def grow(self) -> None:
        pass


b = Box()
b.wi
#   ^ complete: width, grow
counter = 0
cou
#  ^ complete: counter
#  ^ !complete: frobnicate


def make(size: int, color: str) -> None:
    pass


make(si)
#      ^ complete: size=, color=
frobni
#     ^ complete: frobnicate
# A module bound by `import` is a name in scope, as is a name bound by `from ... import`.
import os.path
from util import beta as betamax

o
# ^ complete: os
betam
#    ^ complete: betamax
# Where the names of a `from` import would start, the keyword `import` is offered first.
from util imp
#            ^ complete: import
from util import b
#                 ^ !complete: import
#                 ^ complete: beta
