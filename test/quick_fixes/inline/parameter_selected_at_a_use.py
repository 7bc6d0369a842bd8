#@ action: Inline parameter `b`
def f(a: int, b: int = 5) -> int:
    return a * «b» + b
y = f(1, 2 + 3)
# === after
def f(a: int) -> int:
    return a * (2 + 3) + (2 + 3)
y = f(1)
