# Values flow through chained and unpacking assignments; a string literal unpacks by character.
from typing import reveal_type

x = y = 1
reveal_type(x)  # E: revealed type: Literal[1]
p = q = "a"
reveal_type(q)  # E: revealed type: Literal['a']
n = None
reveal_type(n)  # E: revealed type: None

a, b = "abc"  # E: Cannot unpack Literal['abc'] (of size 3) into 2 values
c, d = "ab"
e, *f, g = "a"  # E: Cannot unpack Literal['a'] (of size 1) into 2+ values
h, i = "éé"
