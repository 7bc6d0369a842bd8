#@ action: Inline parameter `b`
x = 3
def f(a: int, «b»: int) -> int:
    return a + b
y = f(1, b=x * 2)
# === after
x = 3
def f(a: int) -> int:
    return a + (x * 2)
y = f(1)
