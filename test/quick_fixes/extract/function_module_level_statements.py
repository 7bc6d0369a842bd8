#@ action: Extract into helper `extracted_function`
"""Doc."""
from __future__ import annotations

import os
a = 1
«b = a + 1
c = b * 2
»print(c, os)
# === after
"""Doc."""
from __future__ import annotations

import os
a = 1
def extracted_function(a: int) -> int:
    b = a + 1
    c = b * 2
    return c

c = extracted_function(a)
print(c, os)
