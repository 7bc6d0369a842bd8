# A key written to a TypedDict's extra items takes the extra items' type; read-only extra items
# take no writes, and the refusal names them rather than the key written.
from typing import TypedDict

from typing_extensions import ReadOnly


class Writable(TypedDict, extra_items=int):
    a: int


class ReadOnlyExtra(TypedDict, extra_items=ReadOnly[int]):
    a: int


def write(w: Writable, r: ReadOnlyExtra) -> None:
    w["b"] = 1
    w["b"] = "x"  # E: `Literal['x']` is not assignable to TypedDict key `b` with type `int`
    r["b"] = 1  # E: `extra_items` in TypedDict `ReadOnlyExtra` is read-only
    r["a"] = 1
