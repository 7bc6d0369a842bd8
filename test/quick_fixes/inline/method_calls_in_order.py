#@ action: Inline call to `f`
def a() -> int: return 1
def b() -> int: return 2
def f(x: int, y: int) -> int:
    return x - y
z = «f»(a(), b())
# === after
def a() -> int: return 1
def b() -> int: return 2
def f(x: int, y: int) -> int:
    return x - y
z = (a() - b())
