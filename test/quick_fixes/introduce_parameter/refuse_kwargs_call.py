#@ refuse: Introduce parameter
def f(x: int) -> int:
    return «x * 2» + 1
kw = {"x": 1}
z = f(**kw)
