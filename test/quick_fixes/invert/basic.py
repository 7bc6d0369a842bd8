#@ action: Invert boolean `flag`
def f(x: int) -> int:
    «flag» = True
    if x > 3:
        flag = x > 5
    if flag:
        return 1
    if not flag:
        return 2
    return 0
# === after
def f(x: int) -> int:
    flag = False
    if x > 3:
        flag = not (x > 5)
    if (not flag):
        return 1
    if flag:
        return 2
    return 0
