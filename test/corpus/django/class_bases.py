# A class made at run time by a call that returns a `type` (as `type(name, bases, ns)` does)
# is a base of unknown members: its subclasses are not the class `type`.
from typing import Any, reveal_type


class QuerySet:
    def count(self) -> int:
        return 0


class BaseManager:
    @classmethod
    def from_queryset(cls, queryset_class: type[QuerySet]) -> type:
        return type("Manager", (cls,), {})


class Manager(BaseManager.from_queryset(QuerySet)):
    pass


m = Manager()  # !E: type.__new__
reveal_type(m.count())  # E: revealed type: Unknown
reveal_type(m.anything)  # E: revealed type: Unknown


# Any other instance used as a base is no type: reported, and the class is not a subclass of
# the instance's class.
def make() -> int:
    return 1


class FromInstance(make()):  # E: Expected a type form, got instance of `int`
    pass


reveal_type(FromInstance().bit_length)  # E: revealed type: Unknown
