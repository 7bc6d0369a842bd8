# The declarations of `TypeVar`, `ParamSpec` and `TypeVarTuple` are checked: the name matches
# the variable, the arguments are the ones each takes, and constraints, bound and variance agree.
from typing import ParamSpec, TypeVar, TypeVarTuple

kw: dict[str, bool] = {}

T1 = TypeVar("U")  # E: TypeVar must be assigned to a variable named `U`
T2 = TypeVar(1)  # E: Expected first argument of TypeVar to be a string literal
T3 = TypeVar("T3", name="T3")  # E: Multiple values for argument `name`
T4 = TypeVar()  # E: Missing `name` argument
T5 = TypeVar("T5", int)  # E: Expected at least 2 constraints in TypeVar `T5`, got 1
T6 = TypeVar("T6", int, str, bound=int)  # E: TypeVar cannot have both constraints and bound
T7 = TypeVar("T7", covariant=True, contravariant=True)  # E: Contradictory variance specifications
T8 = TypeVar("T8", frob=1)  # E: Unexpected keyword argument `frob` to TypeVar
T9 = TypeVar("T9", **kw)  # E: Cannot pass unpacked keyword arguments to TypeVar
P1 = ParamSpec("Q")  # E: ParamSpec must be assigned to a variable named `Q`
P2 = ParamSpec("P2", frob=1)  # E: Unexpected keyword argument `frob` to ParamSpec
Ts1 = TypeVarTuple("Ts1", int)  # E: Unexpected positional argument to TypeVarTuple
Ts2 = TypeVarTuple("Ts2", default=int)  # E: Default for `TypeVarTuple` must be an unpacked tuple form or another `TypeVarTuple`

# A name given only by keyword is accepted, an extra positional is fine for ParamSpec, and a
# false flag is ignored.
T10 = TypeVar(name="T10")
P3 = ParamSpec("P3", 1)
T11 = TypeVar("T11", covariant=False, contravariant=True)


# Scoped type parameters are checked the same way.
def f[T: (int,)](): ...  # E: Expected at least 2 constraints in TypeVar `T`, got 1


# E: Cannot use type parameter defaults on Python 3.12
type A1[T = int, U] = dict[T, U]  # E: Type parameter `U` without a default cannot follow type parameter `T` with a default
type A2[*Ts, *Us] = int  # E: Type parameters for type alias may not have more than one TypeVarTuple
# E: Cannot use type parameter defaults on Python 3.12
type A3[**P = int] = int  # E: Default for `ParamSpec` must be a parameter list
