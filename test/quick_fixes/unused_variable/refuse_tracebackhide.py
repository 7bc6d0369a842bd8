#@ refuse: Remove unused variable
def f() -> None:
    «__tracebackhide__» = True
    print(1)
