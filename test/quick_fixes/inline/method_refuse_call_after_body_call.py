#@ refuse: Inline call
def a() -> int: return 1
def h() -> int: return 2
def f(x: int) -> int:
    return h() + x
z = «f»(a())
