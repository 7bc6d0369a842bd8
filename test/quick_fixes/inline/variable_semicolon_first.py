#@ action: Inline variable `x`
def f() -> None:
    «x» = 1; y = x
    print(y)
# === after
def f() -> None:
    y = 1
    print(y)
