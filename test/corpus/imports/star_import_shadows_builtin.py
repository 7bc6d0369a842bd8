# A builtin name that a later star import rebinds still reads as the builtin until that
# import runs: at module level, in a class body and in a function, whether the star import
# is of `builtins` itself or of a module that exports a name of its own in the builtin's
# place. After the import the name is the imported one.
from typing import reveal_type

reveal_type(int)  # E: revealed type: type[int]
reveal_type(len)  # E: revealed type: (obj: Sized, /) -> int


class Early:
    kind = int
    size = len


reveal_type(Early.kind)  # E: revealed type: type[int]
reveal_type(Early.size)  # E: revealed type: (obj: Sized, /) -> int

from builtins import *
from shadow import *

reveal_type(int)  # E: revealed type: type[int]
reveal_type(len)  # E: revealed type: (x: str) -> str

# --- shadow.py
def len(x: str) -> str: ...
