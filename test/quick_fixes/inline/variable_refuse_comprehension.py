#@ refuse: Inline variable
def f() -> None:
    «x» = 1
    print([x for _ in range(3)])
