#@ refuse: Invert boolean
def f(x: int) -> None:
    «flag» = x > 2
    del flag
