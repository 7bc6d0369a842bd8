# A base written as a subscript of a value (an instance, a module, a function) is reported as
# what the base list cannot take; subscripts of classes and aliases are ordinary bases.
import os
from typing import Generic, TypeVar

T = TypeVar("T")


class Box(Generic[T]): ...


box: Box[int] = Box[int]()
Alias = Box[int]


def make() -> Box[int]: ...


class FromInstance(box[0]): ...  # E: `Box[int]` is not a subscriptable type on base class list
class FromModule(os[0]): ...  # E: `Module[os]` is not a subscriptable type on base class list
class FromFunction(make[0]): ...  # E: is not a subscriptable type on base class list
class FromClass(Box[str]): ...
class FromAlias(Alias): ...
class FromMissing(missing[0]): ...  # E: Could not find name `missing`
