"""A module whose first statement is a string literal has a docstring."""

# Every module has names it never assigns. Their types are fixed; `__doc__` is `str` only in a
# module that starts with a docstring.
from typing import reveal_type

import nodoc

reveal_type(__doc__)  # E: revealed type: str
reveal_type(nodoc.__doc__)  # E: revealed type: None
reveal_type(__name__)  # E: revealed type: str
reveal_type(__file__)  # E: revealed type: str
reveal_type(__cached__)  # E: revealed type: str
reveal_type(__debug__)  # E: revealed type: bool
reveal_type(__package__)  # E: revealed type: str | None

# `__path__` exists in every module, not only in packages.
reveal_type(__path__)  # E: revealed type: MutableSequence[str]

# The namespaces are written `Any`; what the loader machinery holds is unknown.
reveal_type(__annotations__)  # E: revealed type: dict[str, Any]
reveal_type(__dict__)  # E: revealed type: dict[str, Any]
reveal_type(__builtins__)  # E: revealed type: Unknown
reveal_type(__loader__)  # E: revealed type: Unknown
reveal_type(__spec__)  # E: revealed type: Unknown

# --- nodoc.py
x = 1
"""A string that is not the first statement is no docstring."""
