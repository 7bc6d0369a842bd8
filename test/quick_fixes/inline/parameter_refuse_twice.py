#@ refuse: Inline parameter
def f(a: int, «b»: int) -> int:
    return a + b
y = f(1, 2)
z = f(1, 3)
