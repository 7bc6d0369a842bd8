#@ action: Remove unused variable `x`
def f() -> None:
    «x» = 1
    "doc"
# === after
def f() -> None:
    pass
    "doc"
