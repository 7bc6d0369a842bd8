#@ action: Remove parameter `b`
def f(a: int, «b»: int) -> int:
    def g(b: int) -> int:
        return b
    return g(a)
f(1, 2)
# === after
def f(a: int) -> int:
    def g(b: int) -> int:
        return b
    return g(a)
f(a=1)
