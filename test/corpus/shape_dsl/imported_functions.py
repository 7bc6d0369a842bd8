# A shape function imported from another module is evaluated at each call of a function whose
# return annotation calls it; an `Invalid` result is reported at the call.
from typing import reveal_type

from dimkits import Int, IntTuple, IntVar
from helpers import checked


def f[S: IntTuple, N: IntVar](x: S, n: Int[N]) -> tuple[checked(S, Int[N])]: ...
def g[S: IntTuple](x: S) -> tuple[checked(S, None)]: ...


def use(s: IntTuple[2, 3], one: Int[1], zero: Int[0]) -> None:
    reveal_type(f(s, one))  # E: revealed type: tuple[IntTuple[2, 3, 2, 3]]
    reveal_type(g(s))  # E: revealed type: tuple[IntTuple]
    f(s, zero)  # E: Cannot evaluate type-level shape DSL call: zero is not allowed

# --- helpers.py
from dimkits import Int, IntTuple, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def doubled(x: IntTuple) -> IntTuple:
    return dsl.concat(x, x)


@type_shape_dsl_function
def checked(x: IntTuple, n: Int | None) -> IntTuple:
    if n is None:
        return dsl.IntTuple.gradual()
    if n == 0:
        return dsl.Invalid("zero is not allowed")
    return doubled(x)
