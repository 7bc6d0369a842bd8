#@ refuse: Inline variable
def f() -> None:
    «x» = 1
    g = lambda: x
    print(g)
