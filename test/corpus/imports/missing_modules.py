# A missing import is headed by the module's name.
import nosuchmod  # E: Cannot find module `nosuchmod`
from other_missing import x  # E: Cannot find module `other_missing`

# A star import from a missing module is reported like any other; where the handlers catch the
# failed import it is optional.
from star_missing_xyz import *  # E: Cannot find module `star_missing_xyz`
try:
    from optional_star_missing_xyz import *  # !E: Cannot find module
except ImportError:
    pass
