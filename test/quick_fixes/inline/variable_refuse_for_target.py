#@ refuse: Inline variable
def f() -> None:
    for «x» in [1]:
        print(x)
