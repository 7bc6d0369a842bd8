#@ refuse: Remove unused variable
def f() -> None:
    print("x") ; \
    «y» = 1
