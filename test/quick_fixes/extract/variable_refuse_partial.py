#@ refuse: Extract into variable
def f(a: int, b: int, c: int) -> int:
    return a + «b * c»[0] if False else a
