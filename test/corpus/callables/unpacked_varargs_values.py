# Only a tuple or a type-variable tuple can be unpacked into `*args`; unpacking a plain value
# such as `int` is a mistake in the annotation, whichever spelling is used.
from typing import Literal, NamedTuple, TypeVarTuple, Unpack, reveal_type

Ts = TypeVarTuple("Ts")


class Point(NamedTuple):
    x: int
    y: int


def ints(*args: *int) -> None: ...  # E: Expected a tuple or `TypeVarTuple`, got `int`


def strs(*args: Unpack[str]) -> None: ...  # E: Expected a tuple or `TypeVarTuple`, got `str`


def nones(*args: Unpack[None]) -> None: ...  # E: Expected a tuple or `TypeVarTuple`, got `None`


def ones(*args: Unpack[Literal[1]]) -> None: ...  # E: Expected a tuple or `TypeVarTuple`, got `Literal[1]`


def variadic(*args: *Ts) -> None: ...


def homogeneous(*args: Unpack[tuple[int, ...]]) -> None:
    reveal_type(args)  # E: revealed type: tuple[int, ...]


def named(*args: *Point) -> None: ...
