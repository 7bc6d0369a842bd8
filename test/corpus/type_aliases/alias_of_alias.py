# An alias whose value names another alias stands for the same class: in a base list, as a
# value that is called, has attributes or is tested with `isinstance`, and in an annotation;
# the variance of the class's parameters is checked through both aliases.
from typing import Generic, TypeAlias, TypeVar, reveal_type

T = TypeVar("T")
T_co = TypeVar("T_co", covariant=True)


class Box(Generic[T]):
    def __init__(self, v: T) -> None:
        self.v = v

    @classmethod
    def make(cls, v: T) -> "Box[T]":
        return cls(v)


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


reveal_type(Again[int](1))  # E: revealed type: Box[int]
reveal_type(IntBox(1))  # E: revealed type: Box[int]
reveal_type(IntBox.make(1))  # E: revealed type: Box[int]
IntBox("s")  # E: Argument `Literal['s']` is not assignable to parameter `v` with type `int`


class Plain:
    attr: int = 0


PlainAlias: TypeAlias = Plain
PlainAgain: TypeAlias = PlainAlias
PlainImplicit = PlainAlias


def narrow(o: object) -> None:
    if isinstance(o, PlainAgain):
        reveal_type(o)  # E: revealed type: Plain
    if isinstance(o, PlainImplicit):
        reveal_type(o)  # E: revealed type: Plain


reveal_type(PlainAgain.attr)  # E: revealed type: int
