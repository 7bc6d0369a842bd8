#@ refuse: Introduce parameter
def f(a: int = «1 + 2») -> int:
    return a
