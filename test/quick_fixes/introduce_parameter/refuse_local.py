#@ refuse: Introduce parameter
def f(x: int) -> int:
    y = x + 1
    return «y * 2»
