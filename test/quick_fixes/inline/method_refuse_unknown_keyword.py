#@ refuse: Inline call
def f(x: int) -> int:
    return x
z = «f»(1, y=2)  # type: ignore
