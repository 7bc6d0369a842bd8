#@ action: Remove unused variable `count`
def f() -> int:
    «count» = 1
    return 2
# === after
def f() -> int:
    return 2
