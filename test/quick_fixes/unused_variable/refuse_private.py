#@ refuse: Remove unused variable
def f() -> None:
    «_tmp» = 1
