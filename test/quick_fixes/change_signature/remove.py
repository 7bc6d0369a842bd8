#@ action: Remove parameter `b`
def f(a: int, «b»: int) -> int:
    return a
f(1, 2)
# === after
def f(a: int) -> int:
    return a
f(a=1)
