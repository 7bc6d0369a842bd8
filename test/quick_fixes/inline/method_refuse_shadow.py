#@ refuse: Inline call
k = 2
def times(x: int) -> int:
    return x * k
def g(a: int) -> int:
    k = 3
    return «times»(a) + k
