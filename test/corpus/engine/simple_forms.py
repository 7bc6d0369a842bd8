# Values flow from definitions to reads; a later assignment replaces an earlier one, a loop
# settles on what flows into it, and the branches of an `if` merge.
import c  # E: Cannot find module `c`
from typing import reveal_type

x = 1
reveal_type(x)  # E: revealed type: Literal[1]
s = "a"
t = s
reveal_type(t)  # E: revealed type: Literal['a']
n = None
reveal_type(n)  # E: revealed type: None
reveal_type(False)  # E: revealed type: Literal[False]
f = 1.5
reveal_type(f)  # E: revealed type: float
r = 1
r = "b"
reveal_type(r)  # E: revealed type: Literal['b']
reveal_type(1, 2)  # E: reveal_type needs 1 positional argument, got 2

loop = 1
while c.d:
    loop = loop
reveal_type(loop)  # E: revealed type: Literal[1]

changed = 1
while c.d:
    changed = "a"
reveal_type(changed)  # E: revealed type: Literal['a', 1]

if c.d:
    either = 1
else:
    either = "a"
reveal_type(either)  # E: revealed type: Literal['a', 1]
