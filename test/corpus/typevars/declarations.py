# Old-style type variables are declared by assigning a call whose first argument repeats the
# assigned name.
from typing import ParamSpec, TypeVar, TypeVarTuple

T = TypeVar("T")
K = TypeVar(name="K")
N = TypeVar("N", int, float)
B = TypeVar("B", bound=str, covariant=True)
P = ParamSpec("P")
Ts = TypeVarTuple("Ts")

Wrong = TypeVar("Other")  # E: TypeVar must be assigned to a variable named `Other`
NotLiteral = TypeVar(42)  # E: Expected first argument of TypeVar to be a string literal
Twice = TypeVar("Twice", name="Twice")  # E: Multiple values for argument `name`
One = TypeVar("One", int)  # E: Expected at least 2 constraints in TypeVar `One`, got 1
Both = TypeVar("Both", int, str, bound=int)  # E: TypeVar cannot have both constraints and bound
Odd = TypeVar("Odd", frob=1)  # E: Unexpected keyword argument `frob` to TypeVar
Q = ParamSpec("R")  # E: ParamSpec must be assigned to a variable named `R`
Us = TypeVarTuple("Us", int)  # E: Unexpected positional argument to TypeVarTuple
Named = ParamSpec("Named", frob=1)  # E: Unexpected keyword argument `frob` to ParamSpec
Many = TypeVarTuple("Many", name="Many")  # E: Multiple values for argument `name`

# A ParamSpec takes the variance keywords of a TypeVar, at most one of them true.
CoP = ParamSpec("CoP", covariant=True)
ContraP = ParamSpec("ContraP", contravariant=True)
InferredP = ParamSpec("InferredP", infer_variance=True)
# E: Contradictory variance specifications
BothP = ParamSpec("BothP", covariant=True, contravariant=True)
BoundP = ParamSpec("BoundP", bound=int)  # E: Unexpected keyword argument `bound` to ParamSpec
# A TypeVarTuple takes them only from Python 3.15 on (these files are checked as 3.12).
CoTs = TypeVarTuple("CoTs", covariant=True)  # E: Unexpected keyword argument `covariant` to TypeVarTuple
