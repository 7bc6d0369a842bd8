from typing import ParamSpec, TypeAliasType, TypeVar, TypeVarTuple
from typing_extensions import Sentinel
from dimkits import IntVar

T = TypeVar("T", int, IntVar)
U = TypeVar("U", bound=IntVar, default=IntVar)
V = TypeVar("V", bound="Forward", covariant=True)
P = ParamSpec("P", default=[int, str])
Ts = TypeVarTuple("Ts")
W: TypeVar = TypeVar("W")

A = TypeAliasType("A", list[T], type_params=(T,))
B = TypeAliasType("C", int)
D = TypeAliasType(name="D", value=int)
E = TypeAliasType("E", int, value=str)
F = TypeAliasType("F")
G = TypeAliasType("G", int, type_params=[T])

class Holder:
    MISSING = Sentinel("MISSING")
