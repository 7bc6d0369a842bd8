# A TypedDict subclass adds keys only where its nearest typed-dict base allows extra items:
# never to a closed one; to read-only `extra_items` a key of an assignable type; to writable
# `extra_items` only a non-required key of a consistent type.
from typing import NotRequired, TypedDict

from typing_extensions import ReadOnly


class Closed(TypedDict, closed=True):
    a: int


class AddsToClosed(Closed):
    b: int  # E: Cannot extend closed TypedDict `Closed` with extra item `b`


class ReadOnlyExtra(TypedDict, extra_items=ReadOnly[int]):
    a: int


class AddsToReadOnly(ReadOnlyExtra):
    b: bool
    c: str  # E: `str` is not assignable to `extra_items` type `int` of TypedDict `ReadOnlyExtra`


class WritableExtra(TypedDict, extra_items=int):
    a: int


class AddsToWritable(WritableExtra):
    b: NotRequired[int]
    c: int  # E: Cannot add required field `c` to TypedDict `WritableExtra` with non-read-only `extra_items`
    d: NotRequired[bool]  # E: `bool` is not consistent with `extra_items` type `int` of TypedDict `WritableExtra`


class Open(TypedDict):
    a: int


class AddsToOpen(Open):
    b: str  # !E: extra
