# A package importing one of its own names gets its submodule or what it defines; a name that
# nothing but that import binds is missing.
from typing import reveal_type

from pkg import inner, helper

reveal_type(inner)  # E: revealed type: Module[pkg.inner]
reveal_type(helper())  # E: revealed type: int

# --- pkg/__init__.py
from typing import reveal_type
from . import inner
from pkg import nowhere  # E: Could not import `nowhere` from `pkg`
from pkg import helper


def helper() -> int:
    return 1


reveal_type(inner)  # E: revealed type: Module[pkg.inner]

# --- pkg/inner.py
