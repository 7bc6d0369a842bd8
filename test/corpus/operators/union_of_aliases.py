# `|` between two type-form values is the union type, whatever stands on either side: classes,
# `None`, literal forms, and aliases of them.
from typing import Literal, TypeAlias, TypeVar, reveal_type

Small: TypeAlias = Literal[1, 2]
SmallOrZero = Small | Literal[0]
MaybeInt = int | None
reveal_type(SmallOrZero)  # E: revealed type: type[Literal[0, 1, 2]]


def f(a: SmallOrZero, b: MaybeInt, floats: list[float]) -> None:
    c: SmallOrZero = 3  # E: `Literal[3]` is not assignable
    d: SmallOrZero = 0  # !E: not assignable
    reveal_type(b)  # E: revealed type: MaybeInt
    # builtins' `sum` has an overload for literal integers written with such an alias.
    reveal_type(sum(floats))  # E: revealed type: Literal[0] | float


def values(x: int, y: int) -> None:
    reveal_type(x | y)  # E: revealed type: int


T = TypeVar("T")
MaybeT = T | None


def generic_alias(a: MaybeT[int]) -> None:
    x: str = a  # E: is not assignable to variable `x` with type `str`
    if a is not None:
        reveal_type(a)  # E: revealed type: int
