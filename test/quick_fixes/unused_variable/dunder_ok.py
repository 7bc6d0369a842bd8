#@ action: Remove unused variable `value_`
def f() -> None:
    «value_» = 1
    print("x")
# === after
def f() -> None:
    print("x")
