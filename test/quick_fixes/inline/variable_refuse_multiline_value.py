#@ refuse: Inline variable
def f() -> None:
    «x» = (1 +
         2)
    print(x)
