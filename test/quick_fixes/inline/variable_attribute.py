#@ action: Inline variable `x`
def f() -> None:
    x = 5
    print(«x».real)
# === after
def f() -> None:
    print((5).real)
