#@ action: Inline parameter `b`
def f(a: int, «b»: int) -> int:
    return a + b.bit_length()
y = f(1, 1)
# === after
def f(a: int) -> int:
    return a + (1).bit_length()
y = f(1)
