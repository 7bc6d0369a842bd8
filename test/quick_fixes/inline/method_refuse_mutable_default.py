#@ refuse: Inline call
def f(x: int, seen: list[int] = []) -> int:
    return len(seen) + x
z = «f»(1)
