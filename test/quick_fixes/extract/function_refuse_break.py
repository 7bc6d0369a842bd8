#@ refuse: Extract into helper
def f(xs: list[int]) -> int:
    n = 0
«    for x in xs:
        n += x
        if n > 3:
            break
»    return n
