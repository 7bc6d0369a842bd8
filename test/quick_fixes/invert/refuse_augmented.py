#@ refuse: Invert boolean
def f() -> bool:
    «flag» = True
    flag |= False
    return flag
