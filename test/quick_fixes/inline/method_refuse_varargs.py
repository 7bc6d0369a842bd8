#@ refuse: Inline call
def f(x: int, *rest: int) -> int:
    return x
z = «f»(1)
