#@ refuse: Inline variable
def g() -> int:
    return 1
def f() -> None:
    «x» = g()
    print(x, x)
