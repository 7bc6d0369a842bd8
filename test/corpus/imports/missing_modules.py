# A missing import is headed by the module's name.
import nosuchmod  # E: Cannot find module `nosuchmod`
from other_missing import x  # E: Cannot find module `other_missing`
