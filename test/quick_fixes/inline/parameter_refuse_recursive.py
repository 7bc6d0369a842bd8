#@ refuse: Inline parameter
def f(a: int, «b»: int) -> int:
    return f(a, b) if a else b
