# A class member without an annotation takes the type of its value. A value that says nothing
# about what the member holds later (`None`, an empty tuple) is reported, as is a value whose
# type is, or holds, an unknown type. `__slots__` and `__match_args__` are empty tuples by
# design.
from typing import Any


def explicit() -> Any: ...


broken_value = missing_name  # E: Could not find name `missing_name`


class Members:
    __slots__ = ()
    __match_args__ = ()
    nothing = None  # E: This expression is implicitly inferred to be `Any | None`  # E: This expression's type is partially unknown
    items = ()  # E: This expression is implicitly inferred to be `tuple[Any, ...]`  # E: This expression's type is partially unknown
    count = 0
    declared: Any = 0
    chosen = explicit()  # E: The type of this attribute is an explicit `Any`
    broken = broken_value  # E: The type of this attribute is unknown because it comes from an error


class Inferred:
    def __init__(self, value) -> None:
        self.value = value  # E: This expression is implicitly inferred to be `Any`
        self.pair = [value]  # E: This expression's type is partially unknown


def reads(m: Members) -> None:
    m.count
    m.nothing  # E: The type of attribute `nothing` is partially unknown
