#@ action: Inline variable `x`
def f() -> None:
    y = 0; «x» = 1
    print(x, y)
# === after
def f() -> None:
    y = 0
    print(1, y)
