#@ action: Remove parameter `b`
def f(a: int, «b»: int) -> int:
    def g() -> int:
        b = 1
        return b
    return g() + a
f(1, 2)
# === after
def f(a: int) -> int:
    def g() -> int:
        b = 1
        return b
    return g() + a
f(a=1)
