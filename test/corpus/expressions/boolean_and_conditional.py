# `and`, `or` and conditional expressions whose condition is fixed by its type take only the
# branch that runs; the other branch is not inferred.
import sys
from typing import reveal_type

reveal_type(False and undefined_name_here)  # E: revealed type: Literal[False]
reveal_type(0 or "a")  # E: revealed type: Literal['a']
reveal_type(None or 1)  # E: revealed type: Literal[1]
reveal_type(1 if True else "a")  # E: revealed type: Literal[1]
reveal_type(1 if sys.version_info >= (3, 0) else undefined_name_here)  # E: revealed type: Literal[1]
