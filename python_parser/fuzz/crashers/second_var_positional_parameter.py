def f(*a, b, *c): pass
lambda *a, b, *c: 0
