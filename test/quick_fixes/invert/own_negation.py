#@ action: Invert boolean `flag`
def toggle(x: int) -> bool:
    «flag» = x > 1
    flag = not flag
    flag = x > 2 and not flag
    flag = not (not flag)
    flag = not (x > 3 or not flag)
    return flag
# === after
def toggle(x: int) -> bool:
    flag = not (x > 1)
    flag = (not flag)
    flag = not (x > 2 and flag)
    flag = flag
    flag = x > 3 or flag
    return (not flag)
