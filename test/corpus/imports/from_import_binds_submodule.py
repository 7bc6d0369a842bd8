# In a package's `__init__`, `from .loader import *` (or any `from` import of one of the
# package's own modules, relative or absolute) loads that module, which binds its name in the
# package: `loader` is the submodule after the import, as at run time, unless the package
# binds the name itself.
from typing import reveal_type

import pkg

reveal_type(pkg.loader)  # E: revealed type: Module[pkg.loader]
reveal_type(pkg.__all__)  # E: revealed type: list[str]

# --- pkg/__init__.py
from typing import reveal_type

from .loader import *
from .other import thing
from pkg.deep.inner import value
from .named import named

__all__ = loader.__all__ + other.__all__
reveal_type(loader)  # E: revealed type: Module[pkg.loader]
reveal_type(loader.load())  # E: revealed type: int
reveal_type(deep)  # E: revealed type: Module[pkg.deep]
reveal_type(named)  # E: revealed type: (x: int) -> str


def later() -> int:
    return other.thing


# --- pkg/loader.py
__all__ = ["load"]


def load() -> int:
    return 0


# --- pkg/other.py
__all__ = ["thing"]
thing = 1

# --- pkg/deep/__init__.py
# --- pkg/deep/inner.py
value = 2

# --- pkg/named.py
def named(x: int) -> str:
    return ""
