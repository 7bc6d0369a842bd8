#@ action: Introduce parameter `param`
#@ refuse: Introduce parameter `param` (replace all occurrences)
def f(a: int, b: int) -> int:
    return «a+b» + (a + b)
y = f(1, 2)
# === after
def f(a: int, b: int, param) -> int:
    return param + (a + b)
y = f(1, 2, 1+2)
