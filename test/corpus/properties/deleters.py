# A deleter keeps the property: reads give the getter's type, writes go through the setter.
from typing import assert_type


class OnlyDeleter:
    @property
    def x(self) -> int:
        return 1

    @x.deleter
    def x(self) -> None: ...


class Full:
    @property
    def y(self) -> int:
        return 1

    @y.setter
    def y(self, v: int) -> None: ...

    @y.deleter
    def y(self) -> None: ...


def use(a: OnlyDeleter, b: Full) -> None:
    assert_type(a.x, int)
    assert_type(b.y, int)
    b.y = 2
    b.y = "2"  # E: is not assignable to parameter `v` with type `int`
    a.x = 1  # E: is a read-only property and cannot be set
    del a.x
    del b.y
