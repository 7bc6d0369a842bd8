# Writes to a descriptor member: through an instance they call `__set__` (a descriptor
# without `__set__` cannot be written); through the class object they replace the
# descriptor itself.
from functools import cached_property
from typing import Any, reveal_type


class ReadOnlyField:
    def __get__(self, obj: object, owner: Any) -> int:
        return 0


class StrField:
    def __get__(self, obj: object, owner: Any) -> str:
        return ""

    def __set__(self, obj: object, value: str) -> None: ...


class Record:
    ro = ReadOnlyField()
    name = StrField()

    @cached_property
    def total(self) -> int:
        return 0


def through_instance(r: Record) -> None:
    r.ro = 1  # E: Attribute `ro` of class `Record` is a read-only descriptor with no `__set__` and cannot be set
    r.name = "a"
    r.name = 1  # E: Argument `Literal[1]` is not assignable to parameter `value` with type `str`
    reveal_type(r.name)  # E: revealed type: str


def through_class() -> None:
    Record.name = StrField()
    Record.ro = ReadOnlyField()
    Record.ro = 3  # E: `Literal[3]` is not assignable to attribute `ro` with type `ReadOnlyField`


def cached(r: Record) -> None:
    r.total = 5
    r.total = "x"  # E: `Literal['x']` is not assignable to attribute `total` with type `int`
