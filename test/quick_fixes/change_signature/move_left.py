#@ action: Move parameter `b` left
def f(a: int, «b»: int, c: int = 0) -> int:
    return a + b + c
f(1, 2, 3)
print(f(1, b=2))
# === after
def f(b: int, a: int, c: int = 0) -> int:
    return a + b + c
f(b=2, a=1, c=3)
print(f(b=2, a=1))
