#@ refuse: Introduce parameter
def f(x: int = 1) -> int:
    return «x * 2» + 1
z = f()
