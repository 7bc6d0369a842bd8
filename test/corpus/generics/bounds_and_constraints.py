# A bounded type variable accepts subtypes of its bound; a constrained one is solved to
# exactly one of its constraints.
from typing import Generic, TypeVar, reveal_type


class Shape:
    def area(self) -> float:
        return 0.0


class Square(Shape):
    pass


S = TypeVar("S", bound=Shape)
A = TypeVar("A", str, bytes)


def largest(a: S, b: S) -> S:
    return a if a.area() >= b.area() else b


def grow(s: S) -> S:
    return s


def concat(x: A, y: A) -> A:
    return x + y


def calls(sq: Square, sh: Shape, n: int, s: str, b: bytes) -> None:
    reveal_type(largest(sq, sq))  # E: revealed type: Square
    reveal_type(largest(sh, sh))  # E: revealed type: Shape
    reveal_type(grow(sq))  # E: revealed type: Square
    grow(n)  # E: is not assignable to upper bound `Shape` of type variable `S`
    reveal_type(concat(s, s))  # E: revealed type: str
    reveal_type(concat(b, b))  # E: revealed type: bytes


# A constructor call given as the argument breaks the bound once, at the argument: the
# construction only reads the type variable as its hint.
BoxItem = TypeVar("BoxItem")


class Box(Generic[BoxItem]):
    pass


BoolBox = TypeVar("BoolBox", bound=Box[bool])


def keep(b: BoolBox) -> BoolBox:
    return b


def constructed() -> None:
    keep(Box[int]())  # E: `Box[int]` is not assignable to upper bound `Box[bool]`
