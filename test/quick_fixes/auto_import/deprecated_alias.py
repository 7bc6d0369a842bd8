#@ action: Insert import: `from typing import Tuple` (deprecated)
#@ python: 3.12
x: «Tuple»[int] = (1,)
# === after
from typing import Tuple
x: Tuple[int] = (1,)
