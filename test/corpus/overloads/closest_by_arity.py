# When no overload accepts the argument count, the closest one is the one fewest arguments
# away; an argument missing from its kind's count and from the total counts once.
# The detail then says which count is off; the listed signatures show, when the call names
# every argument plainly, only the parameters it wrote or missed.
from typing import TypedDict, overload


class Point(TypedDict):
    x: int
    y: int


def make(n: int):
    Point(x=n)  # E: Expected at least 2 arguments, got 1


@overload
def one(x: int) -> int: ...
@overload
def one(x: str) -> str: ...
def one(x: int | str) -> int | str:
    return x


def too_many() -> None:
    # The total is checked first: two arguments where one parameter takes at most one.
    # E: Possible overloads:\n    (x: int) -> int [closest match]\n    (x: str) -> str\n  Expected
    #  at most 1 argument, got 2
    one(1, 2)


class NoReceiver:
    @overload
    def m() -> int: ...
    @overload
    def m(a: int, b: int) -> int: ...  # E: does not accept all arguments
    def m(*a: int) -> int:
        return 1


def missing_self(n: NoReceiver) -> None:
    # E: () -> int [closest match]\n    (b: int) -> int\n  This method has no `self` parameter
    #  to receive the implicit instance argument. Add a `self` parameter.
    n.m()


@overload
def spread(x: int, y: int = 0, w: int = 0, z: int = 0) -> int: ...
@overload
def spread(x: str, y: int = 0, w: int = 0, z: int = 0) -> str: ...
def spread(x: int | str, y: int = 0, w: int = 0, z: int = 0) -> int | str:
    return x


def shortened(f: float) -> None:
    # The lines show the parameters the call wrote; a run of the others is one "...".
    # E: (x: int, ..., z: int = 0) -> int [closest match]\n    (x: str, ..., z: int = 0) -> str
    spread(x=f, z=1)
    # E: (x: int, y: int = 0, w: int = 0, z: int = 0) -> int [closest match]
    spread(*[f])
