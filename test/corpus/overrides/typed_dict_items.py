# A TypedDict that redeclares an inherited key keeps what readers and writers of the parent may
# rely on: a required key stays required, a mutable key stays mutable, and a key that may be
# missing may not become required while it is mutable.
from typing_extensions import NotRequired, ReadOnly, Required, TypedDict


class Parent(TypedDict):
    fixed: int
    frozen: ReadOnly[int]
    optional: NotRequired[int]
    mutable: int
    narrowed: ReadOnly[float]


class Child(Parent):
    fixed: NotRequired[int]  # E: TypedDict field `fixed` in `Child` must remain required because parent TypedDict `Parent` defines it as required
    frozen: NotRequired[int]  # E: TypedDict field `frozen` in `Child` cannot be made non-required; parent TypedDict `Parent` defines it as required
    optional: Required[int]  # E: TypedDict field `optional` in `Child` cannot be made required; parent TypedDict `Parent` defines it as non-required
    mutable: ReadOnly[int]  # E: TypedDict field `mutable` in `Child` cannot be marked read-only; parent TypedDict `Parent` defines it as mutable
    narrowed: int


class Same(Parent):
    fixed: int
    optional: NotRequired[int]
