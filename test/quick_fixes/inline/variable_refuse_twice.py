#@ refuse: Inline variable
def f() -> None:
    «x» = 5
    x = 6
    print(x)
