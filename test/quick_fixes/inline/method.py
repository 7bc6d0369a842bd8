#@ action: Inline call to `double`
def double(x: int) -> int:
    return x * 2
def g(a: int) -> int:
    return «double»(a + 1)
# === after
def double(x: int) -> int:
    return x * 2
def g(a: int) -> int:
    return ((a + 1) * 2)
