#@ refuse: Inline parameter
def f(a: int, «b»: int, *, c: int = 0) -> int:
    return a + b
y = f(1, 2)
