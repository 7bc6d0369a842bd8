# A keyword given twice in one call is a syntax error, whatever the call declares: the
# interpreter refuses to compile the module.
from collections import namedtuple
from enum import Enum
from typing import (
    NamedTuple,
    NewType,
    ParamSpec,
    TypeAliasType,
    TypedDict,
    TypeVar,
    TypeVarTuple,
    Unpack,
)


def takes_any(**kwargs: int) -> None: ...


takes_any(a=1, a=2)  # E: Duplicate keyword argument `a`

T = TypeVar("T", bound=int, default=bool, default=int)  # E: Duplicate keyword argument `default`
U: TypeVar = TypeVar("U", default=int, default=str)  # E: Duplicate keyword argument `default`
P = ParamSpec("P", default=..., default=...)  # E: Duplicate keyword argument `default`
# E: Duplicate keyword argument `default`
Ts = TypeVarTuple("Ts", default=Unpack[tuple[int]], default=Unpack[tuple[()]])
Color = Enum("Color", "red green", module="m", module="n")  # E: Duplicate keyword argument `module`
# E: Duplicate keyword argument `rename`
Point = NamedTuple("Point", [("x", int)], rename=True, rename=False)
# E: Duplicate keyword argument `rename`
Pair = namedtuple("Pair", "a b", rename=True, rename=False)
# E: Duplicate keyword argument `total`
Movie = TypedDict("Movie", {"name": str}, total=True, total=False)
# E: Duplicate keyword argument `type_params`
Alias = TypeAliasType("Alias", int, type_params=(), type_params=())
UserId = NewType("UserId", int, x=1, x=2)  # E: Duplicate keyword argument `x`

# One use of each keyword is fine.
V = TypeVar("V", bound=int, default=int)
