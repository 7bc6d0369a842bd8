# Two dots in a top-level package's `__init__` name the root of the import path, the module
# with the empty name, which prints as `.`.
import pkg

# --- pkg/__init__.py
from .. import nothing_here  # E: Could not import `nothing_here` from `.`
