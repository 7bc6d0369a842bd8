# An alias whose value names another generic alias stands for the same class, in a base list
# as in an annotation; the variance of the class's parameters is checked through both.
from typing import Generic, TypeAlias, TypeVar, reveal_type

T = TypeVar("T")
T_co = TypeVar("T_co", covariant=True)


class Box(Generic[T]):
    pass


BoxAlias: TypeAlias = Box[T]
Again: TypeAlias = BoxAlias[T]
Implicit = BoxAlias[T]
IntBox: TypeAlias = BoxAlias[int]


class FromAgain(Again[int]): ...


class FromImplicit(Implicit[T]): ...


class FromIntBox(IntBox): ...


def use(a: FromAgain, b: FromImplicit[str], c: FromIntBox) -> None:
    x: Box[int] = a
    y: Box[str] = b
    z: Box[int] = c
    wrong: Box[str] = a  # E: `FromAgain` is not assignable to variable `wrong`
    reveal_type(b)  # E: revealed type: FromImplicit[str]


class Covariant(Again[T_co]): ...  # E: Type variable `T_co` is covariant but is used in invariant position
