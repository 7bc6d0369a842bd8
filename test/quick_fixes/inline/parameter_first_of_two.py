#@ action: Inline parameter `a`
def f(«a»: int, b: int) -> int:
    return a + b
y = f(1, 2)
# === after
def f(b: int) -> int:
    return 1 + b
y = f(2)
