# A module's `Final` names take no writes from an importer: not through the module object, not
# through a name imported from it.
import consts
from consts import LIMIT as limit

consts.LIMIT = 5  # E: Cannot assign to attribute `LIMIT` of module `consts` because it is marked final
consts.PI = 3.0  # E: Cannot assign to attribute `PI` of module `consts` because it is marked final
consts.counter = 1
limit = 2  # E: Cannot assign to `limit` because it is imported as final

# --- consts.py
from typing import Final

from shapes import PI as PI

LIMIT: Final = 10
counter = 0

# --- shapes.py
from typing import Final

PI: Final[float] = 3.14159
