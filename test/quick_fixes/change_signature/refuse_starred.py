#@ refuse: Move parameter
def f(a: int, «b»: int) -> int:
    return a + b
args = [1, 2]
f(*args)
