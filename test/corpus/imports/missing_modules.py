# A missing import is headed by the module's name.
import nosuchmod  # E: Cannot find module `nosuchmod`
from other_missing import x  # E: Cannot find module `other_missing`

# A star import from a missing module is reported like any other, also where the handlers
# catch the failed import: a handler can give no value to the names a `*` would bind.
from star_missing_xyz import *  # E: Cannot find module `star_missing_xyz`
try:
    from optional_star_missing_xyz import *  # E: Cannot find module `optional_star_missing_xyz`
except ImportError:
    pass
