#@ action: Introduce parameter `param`
def f(x):
    return «x * 2» + 1
y = f(x=a + b)
# === after
def f(x, param):
    return param + 1
y = f(param=(a + b) * 2, x=a + b)
