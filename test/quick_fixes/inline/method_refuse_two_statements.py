#@ refuse: Inline call
def f(x: int) -> int:
    y = x
    return y
z = «f»(1)
