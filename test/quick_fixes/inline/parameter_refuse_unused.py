#@ refuse: Inline parameter
def f(a: int, «b»: int) -> int:
    return a
y = f(1, 2)
