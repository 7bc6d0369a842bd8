# A test on a field of an object keeps the members of the object's union whose field can pass
# it: identity with `None` or with a boolean literal, the field `__class__` (as `isinstance`),
# and a class test, which narrows the owner only when the owner is a union.
from typing import Literal, reveal_type


class A:
    tag: None
    flag: Literal[True]
    value: int


class B:
    tag: int
    flag: Literal[False]
    value: str


def by_identity(x: A | B) -> None:
    if x.tag is None:
        reveal_type(x)  # E: revealed type: A (_.tag: None)
    else:
        reveal_type(x)  # E: revealed type: B (_.tag: int)


def by_boolean_identity(x: A | B) -> None:
    if x.flag is True:
        reveal_type(x)  # E: revealed type: A (_.flag: Literal[True])


def by_class_field(x: A | B) -> None:
    if x.__class__ is A:
        reveal_type(x)  # E: revealed type: A (_.__class__: type[A])


def by_class_test(x: A | B, a: A) -> None:
    if isinstance(x.value, int):
        reveal_type(x)  # E: revealed type: A (_.value: int)
    if isinstance(a.value, str):
        reveal_type(a)  # E: revealed type: A (_.value: Never)
