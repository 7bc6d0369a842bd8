# A name in `__slots__` is a member of the class's instances, however it gets its value:
# `object.__setattr__` with a computed name, on an object that is not the method's receiver,
# or from outside the class. What it holds is then unknown; a slot the class assigns by name
# keeps the type it is given.
from typing import Any, reveal_type


class Frozen:
    __slots__ = ("a", "b")

    def __init__(self, a: int, b: str) -> None:
        for name, value in zip(self.__slots__, (a, b)):
            object.__setattr__(self, name, value)

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError(name)


class Built:
    __slots__ = ["x", "y"]

    def __new__(cls, x: int) -> "Built":
        made = object.__new__(cls)
        object.__setattr__(made, "x", x)
        return made

    def __init__(self, x: int) -> None:
        object.__setattr__(self, "y", str(x))


class Sub(Built):
    __slots__ = ("z",)


class Plain:
    __slots__ = "only"


f = Frozen(1, "b")
reveal_type(f.a)  # E: revealed type: Unknown
f.c  # E: Object of class `Frozen` has no attribute `c`
b = Built(1)
reveal_type(b.x)  # E: revealed type: Unknown
reveal_type(b.y)  # E: revealed type: str


def use_sub(s: Sub) -> None:
    reveal_type(s.x)  # E: revealed type: Unknown
    reveal_type(s.z)  # E: revealed type: Unknown
    s.z = 3
    s.w = 3  # E: Object of class `Sub` has no attribute `w` (not declared in `__slots__`)


p = Plain()
p.only = 1
p.other  # E: Object of class `Plain` has no attribute `other`


# `__dict__` in slots asks for an instance dictionary, not for a member of that name.
class WithDict:
    __slots__ = ("__dict__",)


WithDict().anything  # E: Object of class `WithDict` has no attribute `anything`
