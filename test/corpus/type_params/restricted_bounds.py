# A bound that applies a class whose own parameter is restricted keeps only the class, for
# old-style declarations and bracketed lists alike: any `Box` satisfies it. A class whose
# parameter is free keeps its arguments in the bound.
from typing import Generic, TypeVar

N = TypeVar("N", bound=int)


class Box(Generic[N]): ...


class Free[X]: ...


B = TypeVar("B", bound=Box[int])


class Old(Generic[B]): ...


class New[T: Box[int]]: ...


class Kept[T: Free[int]]: ...


def specialize(old: Old[Box[bool]], new: New[Box[bool]]) -> None: ...


def not_free(kept: Kept[Free[str]]) -> None: ...  # E: `Free[str]` is not assignable to upper bound `Free[int]` of type variable `T`
