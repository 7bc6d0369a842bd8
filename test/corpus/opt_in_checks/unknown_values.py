# A lambda without a hint has parameters of unknown type and so an unknown result; a loop target
# over a value that comes from an error is reported where that value is read.
import c  # E: Cannot find module `c`

f = lambda x: x  # E: Type of lambda parameter `x` is unknown  # E: The return type of this lambda is unknown

for x in c.d:  # E: The type of attribute `d` is unknown because it comes from an error
    pass

# A declared type gives the lambda's parameters their types.
from typing import Callable

g: Callable[[int], int] = lambda x: x
