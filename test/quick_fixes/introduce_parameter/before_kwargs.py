#@ action: Introduce parameter `K`
K = 1
def f(**kw):
    return 2 * «K»
y = f(a=1)
# === after
K = 1
def f(K, **kw):
    return 2 * K
y = f(K=K, a=1)
