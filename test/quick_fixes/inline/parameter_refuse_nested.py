#@ refuse: Inline parameter
def f(a: int, «b»: int) -> int:
    def g() -> int:
        return b
    return a + g()
y = f(1, 2)
