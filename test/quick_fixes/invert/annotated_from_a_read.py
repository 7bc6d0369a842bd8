#@ action: Invert boolean `flag`
def f(x: int) -> bool:
    flag: bool = x > 2
    if «flag»:
        return True
    return not flag
# === after
def f(x: int) -> bool:
    flag: bool = not (x > 2)
    if (not flag):
        return True
    return flag
