# What a TypedDict says about keys beyond its fields is inherited unless it says otherwise, and
# what it says must keep its bases' promises: an open TypedDict cannot derive from a closed one
# or one with extra items, and writable extra items keep their type. A TypedDict takes no
# metaclass.
from typing import Never, TypedDict

from typing_extensions import ReadOnly


class Shut(TypedDict, closed=True):
    a: int


class NeverExtra(TypedDict, extra_items=Never):
    a: int


class Ints(TypedDict, extra_items=int):
    pass


class ReadOnlyInts(TypedDict, extra_items=ReadOnly[int]):
    pass


class Both(TypedDict, closed=True, extra_items=int):  # E: TypedDict keywords `closed` and `extra_items` cannot be used together
    a: int


class Inherits(Shut):
    pass


class Reopened(Shut, closed=False):  # E: Non-closed TypedDict cannot inherit from closed TypedDict `Shut`
    pass


class ReopenedExtra(Ints, closed=False):  # E: Non-closed TypedDict cannot inherit from TypedDict `Ints` with extra items
    pass


class ShutOverWritable(Ints, closed=True):  # E: Closed TypedDict cannot inherit from TypedDict `Ints` with non-read-only extra items
    pass


class ShutOverReadOnly(ReadOnlyInts, closed=True):
    pass


class Retyped(Ints, extra_items=str):  # E: Cannot change the non-read-only extra items type of TypedDict `Ints`
    pass


class RetypedReadOnly(ReadOnlyInts, extra_items=bool):
    pass


class Meta(type):
    pass


class WithMeta(TypedDict, metaclass=Meta):  # E: Typed dictionary definitions may not specify a metaclass
    pass


# Both closed settings, inherited or from `extra_items=Never`, refuse unknown keys.
shut: Inherits = {"a": 1, "b": 2}  # E: Key `b` is not defined in TypedDict `Inherits`
never: NeverExtra = {"a": 1, "b": 2}  # E: Key `b` is not defined in TypedDict `NeverExtra`
both: Both = {"a": 1, "b": 2}  # E: Key `b` is not defined in TypedDict `Both`
