# A call of something that is not callable is reported with its type; every member of a union
# callee is called.
import c  # E: Cannot find module `c`

x = 1
r1 = x(2)  # E: Expected a callable, got `Literal[1]`
n = None
r2 = n()  # E: Expected a callable, got `None`


def f(a: int) -> None:
    pass


def g(a: int, b: int) -> None:
    pass


if c.d:
    h = f
else:
    h = g
r3 = h(1)  # E: Missing argument `b` in function `g`
