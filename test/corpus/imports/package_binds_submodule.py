# A package whose `__init__` imports one of its own submodules, also under another name
# (`from . import path as _path` then `path = _path`, as `os` does), offers that submodule:
# after a plain `import os`, `os.path` is the module and its functions are checked.
import os
from typing import reveal_type

import pkg

reveal_type(os.path)  # E: revealed type: Module[os.path]
reveal_type(os.path.basename("a/b"))  # E: revealed type: str
os.path.join(1, 2)  # E: No matching overload found for function `posixpath.join`

reveal_type(pkg.tools)  # E: revealed type: Module[pkg.tools]
reveal_type(pkg._tools)  # E: revealed type: Module[pkg.tools]
reveal_type(pkg.tools.size("abc"))  # E: revealed type: int
pkg.tools.size(3)  # E: Argument `Literal[3]` is not assignable to parameter `s` with type `str`
reveal_type(pkg.helpers.twice(2))  # E: revealed type: int
reveal_type(pkg.label)  # E: revealed type: str

# --- pkg/__init__.py
from . import tools as _tools
from . import helpers

tools = _tools
label = _tools.NAME

# --- pkg/tools.py
NAME = "tools"


def size(s: str) -> int:
    return len(s)

# --- pkg/helpers.py
def twice(x: int) -> int:
    return 2 * x
