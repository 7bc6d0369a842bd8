# A name in `__slots__` far up a chain of classes is a member of every class below it, and of
# every branch that shares the chain; a name no class of the chain declares stays missing, also
# once a class of another branch declares it.
from typing import Generic, TypeVar, reveal_type

T = TypeVar("T")


class Root(Generic[T]):
    __slots__ = ("deep",)


class A1(Root[list[T]]):
    pass


class A2(A1[list[T]]):
    pass


class A3(A2[list[T]]):
    pass


class A4(A3[int]):
    pass


class B4(A3[str]):
    pass


class C4(A3[bytes]):
    __slots__ = ("shallow",)


class Other:
    pass


class Mixed(Other, A2[int]):
    pass


def use(a: A4, b: B4, c: C4, a2: A2[int], m: Mixed) -> None:
    reveal_type(a.deep)  # E: revealed type: Unknown
    reveal_type(b.deep)  # E: revealed type: Unknown
    reveal_type(a2.deep)  # E: revealed type: Unknown
    reveal_type(m.deep)  # E: revealed type: Unknown
    a.shallow  # E: Object of class `A4` has no attribute `shallow`
    b.shallow  # E: Object of class `B4` has no attribute `shallow`
    reveal_type(c.shallow)  # E: revealed type: Unknown
    reveal_type(c.deep)  # E: revealed type: Unknown
    m.shallow  # E: Object of class `Mixed` has no attribute `shallow`
