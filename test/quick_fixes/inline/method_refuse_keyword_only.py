#@ refuse: Inline call
def f(x: int, *, scale: int = 2) -> int:
    return x * scale
z = «f»(1)
