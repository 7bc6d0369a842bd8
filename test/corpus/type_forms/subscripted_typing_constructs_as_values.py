# A subscripted special form used as a value is the class object of the type it spells, and a
# misused one is reported where it is written; the wrong argument still counts for nothing.
from typing import (
    Annotated,
    Callable,
    Concatenate,
    Literal,
    Optional,
    TypeVarTuple,
    Union,
    Unpack,
    reveal_type,
)

Ts = TypeVarTuple("Ts")


def f(x: int) -> int: ...


reveal_type(Optional[int])  # E: revealed type: type[int | None]
reveal_type(Union[int])  # E: revealed type: type[int]
reveal_type(Callable[[int, str], bool])  # E: revealed type: type[(int, str) -> bool]
reveal_type(Literal[(1, 2)])  # E: `Literal` arguments cannot be parenthesized  # E: revealed type: type[Literal[1, 2]]

Callable[int, str]  # E: Callable types can only have `ParamSpec` in this position, got `int`
Concatenate[int]  # E: Expected at least 2 arguments for `Concatenate`, got 1
Concatenate[int, int]  # E: Expected a `ParamSpec` for the second argument of `Concatenate`, got int
Annotated[int]  # E: `Annotated` needs at least one piece of metadata in addition to the type
Annotated[int, f("not checked")]
Unpack[Unpack[Ts]]  # E: `Unpack` cannot be applied to an unpacked argument
Unpack[int, str]  # E: Expected 1 type argument for `Unpack`, got 2
type[int, str]  # E: Expected 1 type argument for `type`, got 2

x = 1
Literal[-x]  # E: Invalid literal expression
reveal_type(Literal[1, -2, +3, "a", None])  # E: revealed type: type[Literal['a', -2, 1, 3] | None]
