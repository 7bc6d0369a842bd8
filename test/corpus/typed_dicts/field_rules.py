# One TypedDict is assignable to another key by key: a read-write key keeps its exact type, a
# read-only key may narrow it, a `NotRequired` read-write key cannot be required on the other
# side, and closed TypedDicts compare their undeclared keys as one more key, `<extra_items>`.
from typing import NotRequired, TypedDict

from typing_extensions import ReadOnly


class IntA(TypedDict):
    a: int


class FloatA(TypedDict):
    a: float


class ReadOnlyFloatA(TypedDict):
    a: ReadOnly[float]


class ReadOnlyIntA(TypedDict):
    a: ReadOnly[int]


class OptionalA(TypedDict):
    a: NotRequired[int]


class ReadOnlyOptionalA(TypedDict):
    a: ReadOnly[NotRequired[int]]


class ClosedA(TypedDict, closed=True):
    a: int


class ClosedAB(TypedDict, closed=True):
    a: int
    b: int


class IntAB(TypedDict):
    a: int
    b: int


def keys(x: IntA, r: ReadOnlyIntA) -> None:
    # E: `IntA` is not assignable to variable `f` with type `FloatA`\n  Field `a` in `IntA` has type
    #  `int`, which is not consistent with `float` in `FloatA`
    f: FloatA = x
    ro: ReadOnlyFloatA = x
    # E: `ReadOnlyIntA` is not assignable to variable `rw` with type `IntA`\n  Field `a` is
    #  read-write in `IntA` but is `ReadOnly` in `ReadOnlyIntA`
    rw: IntA = r
    # E: `IntA` is not assignable to variable `o` with type `OptionalA`\n  Field `a` is
    #  `NotRequired` and read-write in `OptionalA`, so it cannot be required in `IntA`
    o: OptionalA = x
    ro_o: ReadOnlyOptionalA = x


def extra_items(c: ClosedA, x: IntA, cab: ClosedAB, ab: IntAB) -> None:
    # A key IntAB has and IntA lacks is fine while both are open.
    narrower: IntA = ab
    # Nothing undeclared can be in a closed TypedDict: it fits an open one.
    opened: IntA = c
    # E: `IntA` is not assignable to variable `closed` with type `ClosedA`\n  Field `<extra_items>`
    #  is read-write in `ClosedA` but is `ReadOnly` in `IntA`
    closed: ClosedA = x
    # E: `ClosedAB` is not assignable to variable `fewer` with type `ClosedA`\n  Field `b` in
    #  `ClosedAB` has type `int`, which is not consistent with `Never` in `ClosedA`
    fewer: ClosedA = cab
