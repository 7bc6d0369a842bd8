# A recursion that settles.
# unsettled groups: 0
def f(n):
    return f(n - 1) if n else 0
