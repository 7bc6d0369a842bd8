# A name imported from a package that neither defines it nor has it as a submodule is missing,
# unless the configuration ignores that submodule.
from typing import reveal_type

from halfpkg import silenced  # !E: silenced
from halfpkg import notthere  # E: Could not import `notthere` from `halfpkg`
from halfpkg import present

reveal_type(present.value)  # E: revealed type: int

# --- halfpkg/__init__.py
# --- halfpkg/present.py
value: int = 1
