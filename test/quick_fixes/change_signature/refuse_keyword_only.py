#@ refuse: Move parameter
def h(a: int, «b»: int, *, c: int) -> int:
    return a + b
