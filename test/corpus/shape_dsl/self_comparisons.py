# A name compared with itself is decided by the operator alone, even where the value it holds
# is unknown: every dimension equals itself and is not smaller than itself.
from typing import Any, reveal_type

from dimkits import IntTuple, IntVar, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def equal_to_itself(x: IntTuple) -> IntTuple:
    a = x[0]
    if a == a:
        return dsl.IntTuple((1,))
    return dsl.IntTuple((0,))


@type_shape_dsl_function
def below_itself(x: IntTuple) -> IntTuple:
    a = x[0]
    if a < a:
        return dsl.IntTuple((1,))
    return dsl.IntTuple((0,))


@type_shape_dsl_function
def any_below_itself(x: IntTuple) -> IntTuple:
    if any(d < d for d in x):
        return dsl.IntTuple((1,))
    return dsl.IntTuple((0,))


def eq[S: IntTuple](t: S) -> tuple[equal_to_itself(S)]: ...
def lt[S: IntTuple](t: S) -> tuple[below_itself(S)]: ...
def any_lt[S: IntTuple](t: S) -> tuple[any_below_itself(S)]: ...


def use[K: IntVar](
    k: IntTuple[K, 1], g: IntTuple[int, 1], c: IntTuple[3, 1], u: Any
) -> None:
    reveal_type(eq(k))  # E: revealed type: tuple[IntTuple[1]]
    reveal_type(eq(g))  # E: revealed type: tuple[IntTuple[1]]
    reveal_type(eq(u))  # E: revealed type: tuple[IntTuple[1]]
    reveal_type(lt(k))  # E: revealed type: tuple[IntTuple[0]]
    reveal_type(lt(g))  # E: revealed type: tuple[IntTuple[0]]
    reveal_type(lt(u))  # E: revealed type: tuple[IntTuple[0]]
    reveal_type(lt(c))  # E: revealed type: tuple[IntTuple[0]]
    reveal_type(any_lt(g))  # E: revealed type: tuple[IntTuple[0]]
    reveal_type(any_lt(c))  # E: revealed type: tuple[IntTuple[0]]
