#@ refuse: Extract into variable
def f(a: list[int] | None) -> int:
    return a is None or «len(a)» > 0
