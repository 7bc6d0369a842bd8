# An import that a handler of the failed import makes from elsewhere stands in for the import
# of the `try` body as a class or function written in its place does: where the module of the
# `try` body can be found, the name is its import, in the module and in its importers.
from typing import reveal_type

from pkg.pick import Bar, loads, Other


class Sub(Bar):
    pass


reveal_type(Sub().fast())  # E: revealed type: int
reveal_type(loads)  # E: revealed type: (s: str) -> int
reveal_type(Other)  # E: revealed type: type[pkg.auto.Other] | type[pkg.notebook.Other]

# --- pkg/__init__.py
# --- pkg/notebook.py
class Bar:
    def fast(self) -> int:
        return 0


class Other: ...


def loads(s: str) -> int:
    return 0

# --- pkg/auto.py
class Bar:
    pass


class Other: ...


def loads(s: bytes) -> str:
    return ""

# --- pkg/pick.py
try:
    from .notebook import Bar, loads
except ImportError:
    from .auto import Bar, loads

try:
    from .notebook import Other
except ValueError:
    from .auto import Other
