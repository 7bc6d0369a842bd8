#@ refuse: Introduce parameter
def f(x: «int») -> int:
    return x
