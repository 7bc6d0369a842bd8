# A generic alias called without type arguments constructs its class as the class called bare
# (and its attributes are those of the class used bare):
# a parameter that is, on its own, a type argument of the class is solved from the arguments
# (or left unknown), one with a default takes it, and any other is unknown. Its type
# variables never leak into the instance; called with type arguments it constructs exactly that.
from typing import Generic, TypeAlias, TypeVar, reveal_type

from typing_extensions import TypeVar as DefaultTypeVar

T = TypeVar("T")
D = DefaultTypeVar("D", default=str)

ImplicitList = list[T]
ExplicitList: TypeAlias = list[T]
StrKeyed = dict[str, T]
Nested = list[list[T]]
Same = dict[T, T]


class Box(Generic[T]):
    def __init__(self, v: T) -> None:
        self.v = v

    @classmethod
    def make(cls, v: T) -> "Box[T]": ...


class Holder(Generic[D]):
    def get(self) -> D: ...


BoxAlias: TypeAlias = Box[T]
Again: TypeAlias = BoxAlias[T]
HolderAlias = Holder[D]

reveal_type(ImplicitList())  # E: revealed type: list[Unknown]
reveal_type(ExplicitList())  # E: revealed type: list[Unknown]
reveal_type(ImplicitList([1]))  # E: revealed type: list[int]
reveal_type(ImplicitList[int]())  # E: revealed type: list[int]
reveal_type(ExplicitList[str]())  # E: revealed type: list[str]
ImplicitList().append(1)
ExplicitList().append(1)
ImplicitList[int]().append("s")  # E: Argument `Literal['s']` is not assignable to parameter `object` with type `int`
reveal_type(StrKeyed(a=1))  # E: revealed type: dict[str, int]
reveal_type(StrKeyed())  # E: revealed type: dict[str, Unknown]
reveal_type(Nested())  # E: revealed type: list[list[Unknown]]
reveal_type(Same())  # E: revealed type: dict[Unknown, Unknown]
reveal_type(BoxAlias(1))  # E: revealed type: Box[int]
reveal_type(Again("s"))  # E: revealed type: Box[str]
# An attribute of the alias is one of the class.
reveal_type(BoxAlias.make(1))  # E: revealed type: Box[int]
reveal_type(ImplicitList.copy)  # E: revealed type: [_T](self: list[_T]) -> list[_T]
reveal_type(HolderAlias().get())  # E: revealed type: str
reveal_type(HolderAlias[int]().get())  # E: revealed type: int

ints: list[int] = ImplicitList()
reveal_type(ints)  # E: revealed type: list[int]


def annotations(a: ImplicitList, b: HolderAlias) -> None:
    reveal_type(a)  # E: revealed type: list[Unknown]
    reveal_type(b.get())  # E: revealed type: str
