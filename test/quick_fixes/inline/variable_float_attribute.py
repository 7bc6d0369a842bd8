#@ action: Inline variable `x`
def f() -> None:
    x = 1.5
    print(«x».real)
# === after
def f() -> None:
    print(1.5.real)
