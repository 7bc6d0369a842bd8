#@ action: Remove unnecessary `int()` call
def f(a: int, b: int) -> int:
    return «int(a + b)».bit_length()
# === after
def f(a: int, b: int) -> int:
    return (a + b).bit_length()
