#@ refuse: Move parameter
def f(a: int, «b»: int, *args: int) -> int:
    return a + b
