#@ action: Invert boolean `flag`
def toggle(x: int) -> bool:
    «flag» = x > 1
    flag = not flag
    flag = x > 2 and not flag
    return flag
# === after
def toggle(x: int) -> bool:
    flag = not (x > 1)
    flag = (not flag)
    flag = not (x > 2 and not (not flag))
    return (not flag)
