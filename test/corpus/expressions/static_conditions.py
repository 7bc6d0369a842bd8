# Tests on the checked Python version (3.12.0 here) and platform (linux) are settled without
# running anything, so only the branch that runs is checked and its names keep its types. A
# version compares like the tuple (3, 12, 0, "final", 0); `==` with a shorter tuple compares
# only the components given. What cannot be settled leaves both branches open.
import os
import sys
from typing import reveal_type

if sys.version_info >= (3, 12):
    a = 1
else:
    a = ""
reveal_type(a)  # E: revealed type: Literal[1]

if sys.version_info == (3,):
    b = 1
else:
    b = ""
reveal_type(b)  # E: revealed type: Literal[1]

if (3, 12) < sys.version_info:
    c = 1
else:
    c = ""
reveal_type(c)  # E: revealed type: Literal[1]

# A four-element tuple is never equal to the version, which is longer and so the greater.
if sys.version_info == (3, 12, 0, "final"):
    d = 1
else:
    d = ""
reveal_type(d)  # E: revealed type: Literal['']

if sys.version_info > (3, 12, 0, "candidate", 1):
    e = 1
else:
    e = ""
reveal_type(e)  # E: revealed type: Literal[1]

if sys.version_info in ((3, 11), (3, 12)):
    f = 1
else:
    f = ""
reveal_type(f)  # E: revealed type: Literal[1]

if sys.version_info is (3, 12):
    g = 1
else:
    g = ""
reveal_type(g)  # E: revealed type: Literal['', 1]

# A tuple that is not all integers settles nothing (and does not compare with a version).
if sys.version_info >= (3, "12"):  # E: `>=` is not supported between `_version_info`
    h = 1
else:
    h = ""
reveal_type(h)  # E: revealed type: Literal['', 1]

if sys.platform.startswith("lin"):
    i = 1
else:
    i = ""
reveal_type(i)  # E: revealed type: Literal[1]

if sys.platform not in ("win32", "darwin"):
    j = 1
else:
    j = ""
reveal_type(j)  # E: revealed type: Literal[1]

if os.name == "nt":
    k = 1
else:
    k = ""
reveal_type(k)  # E: revealed type: Literal['']

# Between tuples, an integer element is greater than a string one, whatever their values.
if (1, "a") < ("a", 1):
    m = 1
else:
    m = ""
reveal_type(m)  # E: revealed type: Literal['']

# The integer in the tuple is left out when looking for a string.
if "a" in ("a", 1):
    n = 1
else:
    n = ""
reveal_type(n)  # E: revealed type: Literal[1]
