# jaxtyping annotations inside a `@static_jaxtyping` declaration: the shape string becomes the
# shape argument of the array class, its names the declared dimensions and variadic shapes.
from typing import Any, reveal_type

import jaxtyping
import jaxtyping as jt
from jaxtyping import Float, Float32 as F
from dimkits import IntTuple, static_jaxtyping


class Tensor[S: IntTuple]: ...


@static_jaxtyping("b c *rest")
def read(
    a: Float[Tensor, "b c"],
    b: jaxtyping.Float32[Tensor, "b"],
    c: jt.Float[Tensor, "b"],
    d: F[Tensor, "b"],
    e: Float[Tensor, "3 _ b+1 b-1"],
    f: Float[Tensor, "1+b"],
    g: Float[Tensor, "-2"],
    h: Float[Tensor, "b *rest c"],
    i: Float[Tensor, "... c"],
    j: Float[Tensor, "#b (c)"],
) -> None:
    reveal_type(a)  # E: revealed type: Tensor[[b, c]]
    reveal_type(b)  # E: revealed type: Tensor[[b]]
    reveal_type(c)  # E: revealed type: Tensor[[b]]
    reveal_type(d)  # E: revealed type: Tensor[[b]]
    reveal_type(e)  # E: revealed type: Tensor[[3, int, b + 1, b - 1]]
    reveal_type(f)  # E: revealed type: Tensor[[b + 1]]
    reveal_type(g)  # E: revealed type: Tensor[[-2]]
    reveal_type(h)  # E: revealed type: Tensor[[b, *rest, c]]
    reveal_type(i)  # E: revealed type: Tensor[[*tuple[int, ...], c]]
    reveal_type(j)  # E: revealed type: Tensor[[b, c]]


@static_jaxtyping("b c *rest")
def rejected(
    a: Float[Tensor, "*a *b"],  # E: Tensor shape can have at most one variadic dimension
    b: Float[Tensor, "*rest ..."],  # E: Tensor shape can have at most one variadic dimension
    c: Float[Tensor, "b**2"],  # E: Unsupported dimension expression `b**2`; use a name, `name+1`, or `name-1`
    d: Float[Tensor, "for"],  # E: Unsupported dimension expression `for`
    e: Float[Tensor, "rest"],  # E: `rest` is used as a dimension but declared as a variadic shape
    f: Float[Tensor, "*b"],  # E: `b` is used as a variadic shape but declared as a dimension
    g: Float[Tensor, "z"],  # E: `z` is not declared by `@static_jaxtyping`. Add it to the declaration to use it as a dimension
    h: Float[Tensor, "b", "c"],  # E: jaxtyping annotations require exactly 2 arguments (array type and shape string), got 3
    i: Float[Tensor, 3],  # E: Second argument to jaxtyping annotation must be a string literal
) -> None: ...


def outside(a: Float[Tensor, "b c"]) -> None:
    # Not inside a declaration: the ordinary rules read the subscript.
    reveal_type(a)  # E: revealed type: Unknown


class Pair[S: IntTuple, R: IntTuple]: ...


@static_jaxtyping("b c")
def targets(
    a: Float[Tensor[Any], "b c"],
    b: Float[Tensor[[1]], "b"],
    c: Float[Pair, "b"],
) -> None:
    # An `Any` shape argument is replaced; a written shape, or two shape parameters, leave the
    # subscript to the ordinary rules.
    reveal_type(a)  # E: revealed type: Tensor[[b, c]]
    reveal_type(b)  # E: revealed type: Unknown
    reveal_type(c)  # E: revealed type: Unknown
