# A class statement gives its name the class object; the class's bases, in source order, decide
# what its instances are assignable to and where their members are found.
from typing import NamedTuple, Protocol, TypedDict, reveal_type


class A:
    def who(self) -> object: ...


class B(A):
    def who(self) -> bool: ...


class C(A):
    def who(self) -> int: ...

    def only_c(self) -> bytes: ...


class D(B, C):
    pass


class E(B):
    pass


reveal_type(A)  # E: revealed type: type[A]
# D's order is D, B, C, A: `who` comes from B, `only_c` from C.
reveal_type(D().who())  # E: revealed type: bool
reveal_type(D().only_c())  # E: revealed type: bytes
reveal_type(E().who())  # E: revealed type: bool
d_as_a: A = D()
d_as_c: C = D()
a_as_b: B = A()  # E: `A` is not assignable to variable `a_as_b` with type `B`
c_as_b: B = C()  # E: `C` is not assignable to variable `c_as_b` with type `B`


class F(A, B):  # E: nonlinearizable inheritance chain
    pass


class G:
    pass


class H(A, G):
    pass


class I(1):  # E: Invalid expression form for base class: `1`
    pass


# A base written as a string is reported once, for being a string; like any invalid base it
# leaves the class open to anything.
class K("G"):  # E: Cannot use string annotation `G` as a base class
    pass


k_as_b: B = K()


h_as_a: A = H()
h_as_g: G = H()
i_plain: I = I()


class J(B, Unknown):  # E: Could not find name `Unknown`
    pass


# A class with an unknown base may be anything.
j_as_g: G = J()
j_as_b: B = J()
# `bool` derives from `int` in the standard library, and every class from `object`.
from_bool: int = True
from_int: bool = 1  # E: `Literal[1]` is not assignable to variable `from_int` with type `bool`
from_str: object = "a"
