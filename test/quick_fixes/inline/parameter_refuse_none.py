#@ refuse: Inline parameter
def f(a: int, «b»: int) -> int:
    return a + b
