# Classes that inherit from one another in a loop have no method resolution order; the
# linearization problems of a base list are reported at the class name.
class A:
    pass


class B(A):
    pass


class C(A, B):  # E: nonlinearizable inheritance chain
    pass


class D(object, A):  # E: nonlinearizable inheritance chain detected at `object`
    pass


class E(A, object):
    pass
