# A module's attributes are its exports and the submodules that were imported: a submodule
# nothing imported is reported, as is a name the module does not define; a module that cannot
# be found is reported once, where it is imported.
from typing import reveal_type

import gone  # E: Cannot find module `gone`
import lib
import pkg
import fwd.same
import other.same

reveal_type(lib.x)  # E: revealed type: int
lib.nope  # E: No attribute `nope` in module `lib`
reveal_type(gone.x)  # E: revealed type: Unknown

# The package's `__init__` imports `pkg.sub`, so it is an attribute of the package.
reveal_type(pkg.sub)  # E: revealed type: Module[pkg.sub]
reveal_type(pkg.other)  # E: Module `pkg.other` exists, but was not imported explicitly  # E: revealed type: Module[pkg.other]
pkg.ghost  # E: No attribute `ghost` in module `pkg`

# A submodule this file imports is the module, unless its package forwards a name from that
# very submodule under the submodule's name: then the package's export is read.
reveal_type(other.same)  # E: revealed type: Module[other.same]
reveal_type(fwd.same)  # E: revealed type: () -> int

# --- lib.py
x = 1

# --- pkg/__init__.py
import pkg.sub
import pkg.ghost  # E: Cannot find module `pkg.ghost`

# --- pkg/sub.py
y = 1

# --- pkg/other.py
z = 1

# --- fwd/__init__.py
from fwd.same import same

# --- fwd/same.py
def same() -> int: ...

# --- other/__init__.py
# --- other/same.py
def same() -> int: ...
