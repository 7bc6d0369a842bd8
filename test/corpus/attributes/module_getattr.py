# A module's own `__getattr__` answers reads of names the module does not define; a module
# without one reports them.
import lazy
import strict
from typing import reveal_type

reveal_type(lazy.defined)  # E: revealed type: str
reveal_type(lazy.anything)  # E: revealed type: int
strict.anything  # E: No attribute `anything` in module `strict`

# --- lazy.py
defined: str = ""


def __getattr__(name: str) -> int: ...

# --- strict.py
defined: str = ""
