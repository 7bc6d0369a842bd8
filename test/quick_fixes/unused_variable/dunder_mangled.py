#@ action: Remove unused variable `__x`
def f() -> None:
    «__x» = 1
    print("x")
# === after
def f() -> None:
    print("x")
