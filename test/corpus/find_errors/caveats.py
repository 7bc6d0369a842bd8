# What importing a module reports depends on why it was not found cleanly.
from typing import TYPE_CHECKING, reveal_type

# Stubs with no source: the module is likely not installed.
import stubonly  # E: Found stubs for `stubonly`, but no source

# An installed package without stubs, for which a stub package exists.
import scipy  # E: Hint: install the `scipy-stubs` package

# An installed package that ships its own types: nothing to say.
import typedpkg  # !E: typedpkg

# A module the configuration tells us to ignore is never reported.
import silenced_xyz  # !E: silenced_xyz
import silenced_xyz.deeper  # !E: silenced_xyz

# Only the import not found at all is a missing import.
import nowhere_to_be_found_xyz  # E: Cannot find module `nowhere_to_be_found_xyz`

# A name close to a module the program has stubs for is suggested first.
import yamll  # E: Did you mean `yaml`?

# Stubs without source do not matter to imports made only for type checking.
if TYPE_CHECKING:
    import stubonly as again  # !E: stubonly

# An optional import of a stub-only module is not reported either.
try:
    import stubonly as maybe  # !E: stubonly
except ImportError:
    maybe = None

reveal_type(stubonly.x)  # E: revealed type: int
