#@ refuse: Inline call
def a() -> int: return 1
def f(x: int, flag: bool) -> int:
    return flag and x
z = «f»(a(), True)
