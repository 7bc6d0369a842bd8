#@ refuse: Remove unused variable
def f(a: int) -> None:
    «a» = 1
    print("x")
