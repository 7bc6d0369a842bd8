#@ action: Introduce parameter `total`
total = 10
def f(x: int) -> int:
    return x +« total »
y = f(1)
# === after
total = 10
def f(x: int, total) -> int:
    return x + total 
y = f(1, total)
