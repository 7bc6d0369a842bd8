#@ refuse: Inline parameter
import functools
@functools.cache
def f(a: int, «b»: int) -> int:
    return a + b
y = f(1, 2)
