# The bounds and constraints of bracketed type parameters are evaluated lazily: they may name
# classes defined further on in the module, quoted or not, also inside subscripts. A class's
# bases are evaluated when the class statement runs.
from typing import reveal_type


class Plain[T: Later]:
    item: T


class Quoted[T: "Later"]:
    item: T


class Listed[T: list[Later]]:
    item: T


class Boxed[T: Box[int]]:
    item: T


class Either[T: (Later, int)]:
    item: T


class MaybeLater[T: Later | None]:
    item: T


def first[T: list[Later]](items: T) -> T:
    return items


type Boxes[T: Box[Later]] = list[T]


class Eager(list[Later]):  # E: `Later` is uninitialized
    pass


class Later:
    pass


class Box[U]:
    pass


reveal_type(Plain[Later]().item)  # E: revealed type: Later
reveal_type(Listed[list[Later]]().item)  # E: revealed type: list[Later]
reveal_type(Boxed[Box[int]]().item)  # E: revealed type: Box[int]
reveal_type(Either[int]().item)  # E: revealed type: int
reveal_type(first([Later()]))  # E: revealed type: list[Later]
Plain[int]  # E: `int` is not assignable to upper bound `Later` of type variable `T`
Listed[list[int]]  # E: `list[int]` is not assignable to upper bound `list[Later]` of type variable `T`
Either[str]  # E: `str` is not assignable to upper bound
