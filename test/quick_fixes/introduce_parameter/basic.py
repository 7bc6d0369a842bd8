#@ action: Introduce parameter `param`
def f(x: int) -> int:
    return «x * 2» + 1
y = f(3)
z = f(x=4)
# === after
def f(x: int, param) -> int:
    return param + 1
y = f(3, 3 * 2)
z = f(param=4 * 2, x=4)
