#@ refuse: Remove parameter
def f(a: int, «b»: int) -> int:
    def g() -> None:
        nonlocal b
        b = a
    g()
    return a
f(1, 2)
