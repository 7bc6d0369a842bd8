#@ refuse: Inline call
import functools
@functools.cache
def f(x: int) -> int:
    return x
z = «f»(1)
