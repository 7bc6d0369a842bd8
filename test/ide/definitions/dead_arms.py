# A call in an arm the configuration rules out was never bound, so it has no key: asking for
# its callee's type finds nothing (the query goes on), and the name has no definition there.
from typing import TYPE_CHECKING


class Caller:
    def __call__(self) -> int:
        return 1


g = Caller()
x = 1 if TYPE_CHECKING else g()
#                            ^ def: none
y = g()
#   ^ def: main.py:7:9
