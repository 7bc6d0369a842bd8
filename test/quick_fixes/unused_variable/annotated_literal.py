#@ action: Remove unused variable `x`
def f() -> None:
    «x»: int = 1
    print("y")
# === after
def f() -> None:
    print("y")
