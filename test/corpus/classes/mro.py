# A class hierarchy must have a consistent method resolution order.
from typing import reveal_type


class A:
    def who(self) -> str:
        return "A"


class B(A):
    pass


class C(A):
    def who(self) -> str:
        return "C"


class D(B, C):
    pass


class Bad(A, B):  # E: has a nonlinearizable inheritance chain
    pass


def use(d: D) -> None:
    reveal_type(d.who())  # E: revealed type: str
