#@ refuse: Move parameter
def g(a: int, «b»: int, /) -> int:
    return a + b
