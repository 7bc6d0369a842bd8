#@ refuse: Invert boolean
def f(x: int) -> bool:
    «flag» = True
    flag = other = x > 1
    return flag
