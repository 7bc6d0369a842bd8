#@ refuse: Inline parameter
def f(a: int, «b»: int) -> int:
    g = lambda: 0
    return a + b + g()
y = f(1, 2)
