# A cast between types that no value can have both of is reported; a cast whose two sides may
# overlap, or whose value is of an unknown or open type, is not.
from typing import Any, Literal, Protocol, cast, final

import stubbed


class A: ...


class B: ...


class FromBoth(A, B): ...


@final
class Sealed: ...


class HasLen(Protocol):
    def __len__(self) -> int: ...


def casts(
    a: A, n: int, s: str, opt: int | None, anything: Any, sealed: Sealed, lit: Literal[1]  # E: Explicit `Any` is not allowed
) -> None:
    cast(str, 1)  # E: Cast from `Literal[1]` to `str` is invalid because the types are disjoint
    cast(str, n)  # E: Cast from `int` to `str` is invalid because the types are disjoint
    cast(bytes, lit)  # E: Cast from `Literal[1]` to `bytes` is invalid because the types are disjoint
    cast(A, sealed)  # E: Cast from `Sealed` to `A` is invalid because the types are disjoint
    cast(str, opt)  # E: Cast from `int | None` to `str` is invalid because the types are disjoint
    cast(list[int], (1, 2))  # E: Cast from `tuple[Literal[1], Literal[2]]` to `list[int]` is invalid because the types are disjoint
    cast(B, a)
    cast(FromBoth, a)
    cast(bool, n)
    cast(int, opt)
    cast(str, anything)
    cast(HasLen, n)
    cast(int, s)  # E: Cast from `str` to `int` is invalid because the types are disjoint


# --- stubbed.pyi
# A stub's `...` stands for a value it does not spell out.
from typing import cast

placeholder = cast(int, ...)
plain = cast(str, 1)  # E: Cast from `Literal[1]` to `str` is invalid because the types are disjoint
