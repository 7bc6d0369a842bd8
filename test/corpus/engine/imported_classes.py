# The declared fields and methods of a class another module defines, and the names it exports,
# have their declared types.
from typing import reveal_type

from lib import C, x

reveal_type(x.a)  # E: revealed type: int
reveal_type(C().m())  # E: revealed type: str
reveal_type(x)  # E: revealed type: C

# --- lib.py
class C:
    a: int = 1

    def m(self) -> str: ...


x = C()
