#@ action: Remove parameter `b`
def f(a: int, «b»: int) -> int:
    b = a
    return b
f(1, 2)
# === after
def f(a: int) -> int:
    b = a
    return b
f(a=1)
