def f(**k, *a, b=1): pass
lambda **k, *, c: 1
