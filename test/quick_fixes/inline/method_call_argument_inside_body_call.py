#@ action: Inline call to `f`
def a() -> int: return 1
def f(x: int) -> str:
    return str(x)
z = «f»(a())
# === after
def a() -> int: return 1
def f(x: int) -> str:
    return str(x)
z = str(a())
