# A lambda that a handler of the failed import assigns in place of an imported function stands
# in for it as a `def` does: where the module can be found, the name is the import, also for
# `typing.cast` read as the special form it is. Another value (`None`) merges with the import.
from typing import reveal_type

from pkg.mod import helper, optional_helper

reveal_type(helper(1))  # E: revealed type: int
reveal_type(optional_helper)  # E: revealed type: ((x: int) -> int) | None

# --- pkg/__init__.py
# --- pkg/_impl.py
def helper(x: int) -> int:
    return x


def optional_helper(x: int) -> int:
    return x

# --- pkg/mod.py
from typing import reveal_type

try:
    from typing import cast
    from ._impl import helper
except ImportError:
    helper = lambda x: x
    cast = lambda t, v: v

try:
    from ._impl import optional_helper
except ImportError:
    optional_helper = None

value = cast("list[int]", [])
reveal_type(value)  # E: revealed type: list[int]
