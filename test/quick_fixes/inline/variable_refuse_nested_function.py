#@ refuse: Inline variable
def f() -> None:
    «x» = 1
    def g() -> int:
        return x
    print(g)
