#@ action: Introduce parameter `param`
def f(x, *rest):
    return «x * 2» + 1
y = f(3, 4, 5)
# === after
def f(x, *rest, param):
    return param + 1
y = f(3, 4, 5, param=3 * 2)
