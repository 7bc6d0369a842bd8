# A definition without annotations has parameters of unknown type (joined with the default's
# type when there is one) and the return type its body gives; a name with a leading double
# underscore is positional-only by convention.
from typing import reveal_type


def f1():
    pass


def f2(a, b=1, *args, c, d=None, **kw):
    pass


def f3(a, /, b):
    pass


def f4(__a, b):
    pass


def f5(__a__, b):
    pass


def f6(__a, *, b):
    pass


reveal_type(f1)  # E: revealed type: () -> None
reveal_type(f2)  # E: revealed type: (a: Unknown, b: int | Unknown = 1, *args: Unknown, c: Unknown, d: Unknown | None = None, **kw: Unknown) -> None
reveal_type(f3)  # E: revealed type: (a: Unknown, /, b: Unknown) -> None
reveal_type(f4)  # E: revealed type: (__a: Unknown, /, b: Unknown) -> None
reveal_type(f5)  # E: revealed type: (__a__: Unknown, b: Unknown) -> None
reveal_type(f6)  # E: revealed type: (__a: Unknown, *, b: Unknown) -> None


# A positional-only name after a keyword parameter is reported, except after `self` or `/`.
def g1(a, __b):  # E: Positional-only parameter `__b` cannot appear after keyword parameters
    pass


def g2(self, __b):
    pass


def g3(__a, /, __b):
    pass


def g4(a, _b, _, __c, d_):  # E: Positional-only parameter `__c` cannot appear after keyword parameters
    pass


# An undefined decorator is an error of its own; nothing more is reported.
@d  # E: Could not find name `d`
def g5(a):
    pass


# Calls of such functions are checked against their parameters.
def h(a, b=1):
    pass


def v(*args, **kwargs):
    pass


h(1)
h(1, b=2)
h()  # E: Missing argument `a` in function `h`
h(1, 2, 3)  # E: Expected 2 positional arguments, got 3
h(1, c=2)  # E: Unexpected keyword argument `c`
v(1, 2, x=3)
