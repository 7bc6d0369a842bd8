#@ action: Inline parameter `b`
def f(a: int, «b»: int) -> int:
    return a + b
y = f(1, 2)
# === after
def f(a: int) -> int:
    return a + 2
y = f(1)
