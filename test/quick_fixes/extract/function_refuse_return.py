#@ refuse: Extract into helper
def f(a: int) -> int:
«    if a:
        return 1
»    return 2
