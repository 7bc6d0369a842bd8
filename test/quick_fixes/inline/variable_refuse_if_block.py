#@ refuse: Inline variable
def f(c: bool) -> None:
    if c:
        «x» = 1
        print(x)
