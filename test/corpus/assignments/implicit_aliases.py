# An unannotated module-level assignment of a type expression defines a type alias that
# annotations can use; a union keeps the alias's name when it is shown.
from typing import Optional, reveal_type

IntList = list[int]
MaybeInt = int | None
Names = Optional[list[str]]
Mapping2 = dict[str, IntList]


def use(a: IntList, b: MaybeInt, c: Names, m: Mapping2) -> None:
    reveal_type(a)  # E: revealed type: list[int]
    reveal_type(b)  # E: revealed type: MaybeInt
    reveal_type(c)  # E: revealed type: Names
    reveal_type(m)  # E: revealed type: dict[str, IntList]
