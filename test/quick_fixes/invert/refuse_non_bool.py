#@ refuse: Invert boolean
def f(x: int) -> int:
    «n» = x + 1
    if n:
        return n
    return 0
