# A `__new__` runs for its class only when its first parameter takes that class (`cls` as
# written, `type[Self]`, `type[C]`); else `object`'s runs, with `object` as its receiver.
from typing import Any, Self


class Plain:
    def __new__(cls) -> "Plain": ...


class Annotated:
    def __new__(cls: type[Self]) -> Self: ...


class Named:
    def __new__(cls: "type[Named]") -> "Named": ...


class TakesAny:
    def __new__(cls: Any) -> "TakesAny": ...


class TakesInt:
    def __new__(cls: int) -> "TakesInt": ...


def construct() -> None:
    Plain()
    Annotated()
    Named()
    TakesAny()
    TakesInt()
