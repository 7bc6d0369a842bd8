#@ refuse: Inline call
def f(x: int) -> int:
    return (x := 2)
z = «f»(1)
