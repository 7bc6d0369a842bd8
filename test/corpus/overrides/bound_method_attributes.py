# A class attribute holding a bound method (taken from an instance) that overrides a base
# class's attribute is compared like any attribute; the override check reads the bound
# method's own function.
from typing import override


class Helper:
    def m(self) -> int:
        return 0

    @override
    def __repr__(self) -> str:
        return ""


class Base:
    x = 0
    y = Helper().m


class Child(Base):
    x = Helper().m  # E: overrides parent class `Base` in an inconsistent manner
    y = Helper().m
    # The bound method's function carries `@override`, which the check reads as the member's.
    z = Helper().__repr__  # E: `Child.z` is marked as an override, but no parent class has a matching attribute
