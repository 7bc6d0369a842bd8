# `import a.b` and `import a.c` bind the one name `a`, through which both submodules are
# reached; a name another module declares has its declared type.
from typing import reveal_type

import a.b
import a.c
from decl import x, y, z

reveal_type(a)  # E: revealed type: Module[a]
reveal_type(a.b)  # E: revealed type: Module[a.b]
reveal_type(a.c)  # E: revealed type: Module[a.c]
reveal_type(x)  # E: revealed type: int
reveal_type(y)  # E: revealed type: float
reveal_type(z)  # E: revealed type: int | None

# --- a/__init__.py
# --- a/b.py
# --- a/c.py
# --- decl.py
x: int = "a"  # E: `Literal['a']` is not assignable to variable `x` with type `int`
y: float = 1
z: int | None = None
