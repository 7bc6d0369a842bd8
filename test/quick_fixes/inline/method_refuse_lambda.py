#@ refuse: Inline call
def f(x: int) -> object:
    return lambda: x
z = «f»(1)
