#@ refuse: Inline call
def f(x: int) -> list[int]:
    return [i for i in range(x)]
z = «f»(1)
