#@ refuse: Remove parameter
def f(a: int, «b»: int) -> int:
    b += a
    return a
f(1, 2)
