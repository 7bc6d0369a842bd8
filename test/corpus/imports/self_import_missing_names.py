# A name that a module imports from itself, and that nothing but that import binds, is missing:
# the module does not define it and has no such submodule. Names it does define are found.
from typing import reveal_type

from imports.self_import_missing_names import absent  # E: Could not import `absent` from `imports.self_import_missing_names`
from imports.self_import_missing_names import present

present = 1

reveal_type(absent)  # E: revealed type: Unknown
reveal_type(present)  # E: revealed type: Literal[1]
