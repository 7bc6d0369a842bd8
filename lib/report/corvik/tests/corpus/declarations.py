import typing
from typing import ParamSpec, TypeVarTuple

P = ParamSpec("P")
Ts = TypeVarTuple("Ts")
X = typing.TypeVar("X", int, str)
