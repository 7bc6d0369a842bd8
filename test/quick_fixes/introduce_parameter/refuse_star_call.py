#@ refuse: Introduce parameter
def f(x: int) -> int:
    return «x * 2» + 1
xs = [1]
y = f(3)
z = f(*xs)
