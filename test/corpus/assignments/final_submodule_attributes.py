# A submodule's `Final` names take no writes through the dotted module object either, and the
# message names the submodule; the names it does not mark final take writes.
import pkg.consts

pkg.consts.LIMIT = 5  # E: Cannot assign to attribute `LIMIT` of module `pkg.consts` because it is marked final
pkg.consts.counter = 1

# --- pkg/__init__.py

# --- pkg/consts.py
from typing import Final

LIMIT: Final = 10
counter = 0
