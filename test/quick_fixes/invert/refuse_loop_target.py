#@ refuse: Invert boolean
def f(xs: list[bool]) -> bool:
    «flag» = True
    for flag in xs:
        pass
    return flag
