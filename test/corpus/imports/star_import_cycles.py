# Star imports through an import cycle: `b` takes `*` from `c` and then from `a`, which takes
# `*` from `b`. Every module of the cycle binds every name of it, whichever is checked first,
# and `b` keeps `v` from `c` (what `a` offers as `v` is `b`'s own, come back round the cycle).
# An importer of a ring of six modules sees the names of all six.
from typing import reveal_type

from a import *
from a import v
from ring0 import *

reveal_type(v)  # E: revealed type: int
reveal_type(w)  # E: revealed type: str
reveal_type(n0)  # E: revealed type: int
reveal_type(n3)  # E: revealed type: bytes
reveal_type(n5)  # E: revealed type: float
missing  # E: Could not find name `missing`

# --- a.py
from typing import reveal_type

from b import *

reveal_type(v)  # E: revealed type: int

# --- b.py
from typing import reveal_type

from c import *
from a import *

reveal_type(v)  # E: revealed type: int
w = ""

# --- c.py
v = 1

# --- ring0.py
from ring1 import *

n0 = 0

# --- ring1.py
from ring2 import *

n1 = 1

# --- ring2.py
from ring3 import *

n2 = 2

# --- ring3.py
from ring4 import *

n3 = b""

# --- ring4.py
from ring5 import *

n4 = 4

# --- ring5.py
from ring0 import *

n5 = 5.0
