# The overload a call selects is called again with what the call's context expects, so its
# type parameters are solved from that context; when that context does not fit, the call
# keeps what the arguments alone gave.
from typing import Generic, TypeVar, overload, reveal_type

T = TypeVar("T")


@overload
def wrap(x: T) -> list[T]: ...
@overload
def wrap(x: T, y: int) -> list[T]: ...
def wrap(x: object, y: int = 0) -> list[object]:
    return [x]


def contexts(n: int) -> None:
    # Without the context `T` is `int`, and `list[int]` is no `list[float]`.
    wide: list[float] = wrap(n)
    reveal_type(wrap(n))  # E: revealed type: list[int]
    also: list[float] = wrap(n, 1)
    bad: list[str] = wrap(n)  # E: `list[int]` is not assignable to variable `bad` with type `list[str]`


@overload
def pick(x: int, y: str) -> int: ...
@overload
def pick(x: str, y: int) -> str: ...
def pick(x: int | str, y: int | str) -> int | str:
    return x


def arguments(i: int, s: str) -> None:
    # Each overload checks the arguments afresh: the first one's mismatch is not the call's.
    reveal_type(pick(s, i))  # E: revealed type: str
    reveal_type(pick(i, s))  # E: revealed type: int
    reveal_type(pick(x=s, y=i))  # E: revealed type: str
    pick(i, i)  # E: No matching overload found for function `pick`


class Pair(Generic[T]):
    @overload
    def __init__(self, first: T) -> None: ...
    @overload
    def __init__(self, first: T, second: T) -> None: ...
    def __init__(self, first: object, second: object = None) -> None: ...


def construction(n: int, s: str) -> None:
    # The class's type argument is the one the chosen `__init__` overload solved.
    reveal_type(Pair(n))  # E: revealed type: Pair[int]
    reveal_type(Pair(n, s))  # E: revealed type: Pair[int | str]
    wide: Pair[float] = Pair(n)
    reveal_type(wide)  # E: revealed type: Pair[float]
    bad: Pair[str] = Pair(n)  # E: `Pair[int]` is not assignable to variable `bad` with type `Pair[str]`
