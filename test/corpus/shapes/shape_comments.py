# enable-shape-type-comments
# `# shaped:` comments attach a shape to the annotation (or the selected component of it)
# that ends on their line; `# shapes:` above a definition declares its dimension names.
from typing import Annotated, Any, Final, reveal_type

from dimkits import IntTuple, shaped_array


@shaped_array(shape="S")
class Tensor[S]: ...


@shaped_array(shape="S")
class Typed[D, S]: ...


class Other: ...


# shapes: batch, n
def comments(
    a: Tensor,  # shaped: [batch, n]
    b: int,  # shaped: n + 1
    c: tuple[int, int],  # shaped: [batch, n]
    d: Any,  # shaped: [n]
    e: dict[str, Tensor],  # shaped: .1 = [n]
    f: Typed[float],  # shaped: [batch]
    g: Tensor,  # shaped: type = Other
    h: tuple[int, int, int],  # shaped: [batch, n] # E: `Shaped` tuple `tuple[int, int, int]` does not agree with its shape `IntTuple[batch, n]`
    i: int,  # shaped: type = Other
    j: tuple[int, int],  # shaped: type = IntTuple[batch, n]
) -> Tensor:  # shaped: [batch]
    reveal_type(a)  # E: revealed type: Tensor[[batch, n]]
    reveal_type(b)  # E: revealed type: Int[n + 1]
    reveal_type(c)  # E: revealed type: IntTuple[batch, n]
    reveal_type(d)  # E: revealed type: IntTuple[n]
    reveal_type(e)  # E: revealed type: dict[str, Tensor[[n]]]
    reveal_type(f)  # E: revealed type: Typed[float, [batch]]
    reveal_type(g)  # E: revealed type: Other
    reveal_type(h)  # E: revealed type: tuple[int, int, int]
    reveal_type(i)  # E: revealed type: Other
    reveal_type(j)  # E: revealed type: IntTuple[batch, n]
    raise NotImplementedError


# A comment shapes the type inside the qualifiers of its annotation; a bare qualifier has no
# type for it to shape.
# shapes: n
def qualifier(
    a: Annotated[int, "size"],  # shaped: n
    t: Tensor,
) -> None:
    reveal_type(a)  # E: revealed type: Int[n]
    x: Final[Tensor] = t  # shaped: [n]
    reveal_type(x)  # E: revealed type: Tensor[[n]]
    y: Final[Annotated[Tensor, "m"]] = t  # shaped: [n, n]
    reveal_type(y)  # E: revealed type: Tensor[[n, n]]
    z: Final = 1  # shaped: n # E: A shape comment requires a type inside its annotation qualifier
