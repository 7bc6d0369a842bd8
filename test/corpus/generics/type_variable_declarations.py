# Legacy type variables are declared by assigning a `TypeVar` call to a variable of the
# same name.
from typing import ParamSpec, TypeVar, TypeVarTuple

T = TypeVar("T")
Good = TypeVar("Good", int, str)
Wrong = TypeVar("Other")  # E: TypeVar must be assigned to a variable named `Other`
One = TypeVar("One", int)  # E: Expected at least 2 constraints in TypeVar `One`, got 1
Both = TypeVar("Both", int, str, bound=int)  # E: TypeVar cannot have both constraints and bound
P = ParamSpec("P")
Ts = TypeVarTuple("Ts")
Q = ParamSpec("R")  # E: ParamSpec must be assigned to a variable named `R`
