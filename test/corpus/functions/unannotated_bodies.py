# A function without any annotation is checked like any other, and its return type inferred.
def f():
    return 1


def g():
    x: str = 1  # E: `Literal[1]` is not assignable to variable `x` with type `str`


s: str = f()  # E: `Literal[1]` is not assignable to variable `s` with type `str`
