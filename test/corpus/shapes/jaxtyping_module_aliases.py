# The jaxtyping module reached through an alias, a re-export or a plain assignment is read as
# jaxtyping itself: the shape strings of its dtype wrappers stay shape strings, also when they
# would parse as an expression too ("b" as well as "b c").
from typing import reveal_type

import jaxtyping as jt
import mylib
from mylib import jaxtyping
from dimkits import IntTuple, static_jaxtyping


class Tensor[S: IntTuple]: ...


assigned = jt
assigned_again = assigned


@static_jaxtyping("b c")
def read(
    a: jaxtyping.Float[Tensor, "b"],
    b: jaxtyping.Float[Tensor, "b c"],
    c: mylib.jaxtyping.Float[Tensor, "b"],
    d: assigned.Float[Tensor, "b"],
    e: assigned_again.Int32[Tensor, "b c"],
    f: jt.Int[Tensor, "c"],
) -> None:
    reveal_type(a)  # E: revealed type: Tensor[[b]]
    reveal_type(b)  # E: revealed type: Tensor[[b, c]]
    reveal_type(c)  # E: revealed type: Tensor[[b]]
    reveal_type(d)  # E: revealed type: Tensor[[b]]
    reveal_type(e)  # E: revealed type: Tensor[[b, c]]
    reveal_type(f)  # E: revealed type: Tensor[[c]]


# A class of this module that happens to be named like a wrapper is an ordinary generic class:
# its string argument is a forward reference.
class Float[T, S: IntTuple]: ...


@static_jaxtyping("b c")
def local(a: Float[int, "b c"]) -> None: ...  # E: Expected a type form, got instance of `Literal['b c']`


# A wrapper imported only below the annotation is not known to be one where the annotation is
# bound, so its string is read as a forward reference, as any other string is.
@static_jaxtyping("b c")
def imported_below(a: late.Float[Tensor, "b"]) -> None: ...  # E: Could not find name `b` # !E: Second argument


import jaxtyping as late


# --- mylib/__init__.py
import jaxtyping as jaxtyping
