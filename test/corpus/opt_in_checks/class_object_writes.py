# Writes through the class object: an attribute that the class body declares without a value
# is an instance variable, which the class must not set unless its metaclass takes the write;
# one that only methods assign is not visible on the class at all.
class Counter:
    total: int

    def __init__(self) -> None:
        self.count = 0


Counter.total = 1  # E: Cannot set instance variable `total` from the class
Counter.count = 1  # E: Instance-only attribute `count` of class `Counter` is not visible on the class
Counter().total = 1
Counter().count = 1


class Meta(type):
    @property
    def total(cls) -> int: ...
    @total.setter
    def total(cls, value: int) -> None: ...


class Tallied(metaclass=Meta):
    total: int


Tallied.total = 1
