#@ action: Generate function `f`
«f»(1, "a")
# === after
def f(arg1: int, arg2: str):
    pass
f(1, "a")
