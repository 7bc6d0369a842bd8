#@ refuse: Inline call
def a() -> int: return 1
def b() -> int: return 2
def f(x: int, y: int) -> int:
    return y - x
z = «f»(a(), b())
