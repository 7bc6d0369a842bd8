# Two classes of the same short name from different modules: the types an override or a
# protocol mismatch prints side by side name each class with its module, so that they read
# apart.
import first
import second
from typing import Protocol


class Base:
    def take(self, x: first.Item) -> None: ...

    value: first.Item


class Child(Base):
    # E: `Child.take` has type `(x: second.Item) -> None`, which is not assignable to `(x: first.Item) -> None`, the type of `Base.take`
    def take(self, x: second.Item) -> None: ...

    # E: `Child.value` has type `second.Item`, which is not consistent with `first.Item` in `Base.value`
    value: second.Item


class Getter(Protocol):
    def get(self) -> first.Item: ...


class Impl:
    def get(self) -> second.Item: ...


# E: `Impl.get` has type `() -> second.Item`, which is not assignable to `() -> first.Item`
g: Getter = Impl()


# A short name that only one of the two types holds stays short.
class Plain(Base):
    # E: `Plain.take` has type `(x: int) -> None`, which is not assignable to `(x: Item) -> None`
    def take(self, x: int) -> None: ...

# --- first.py
class Item: ...

# --- second.py
class Item: ...
