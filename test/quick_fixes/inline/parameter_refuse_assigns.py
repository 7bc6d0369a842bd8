#@ refuse: Inline parameter
def f(a: int, «b»: int) -> int:
    b += 1
    return a + b
y = f(1, 2)
