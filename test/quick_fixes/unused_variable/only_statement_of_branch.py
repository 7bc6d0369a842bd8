#@ action: Remove unused variable `x`
def f() -> None:
    if True:
        «x» = None
    print("y")
# === after
def f() -> None:
    if True:
        pass
    print("y")
