# Special forms take a fixed number of arguments, and some cannot be subscripted at all.
from typing import Callable, Optional, Self, Union, Unpack, reveal_type


def f(
    a: Optional[int, str],  # E: Expected 1 type argument for `Optional`, got 2
    b: Union[int],
    c: Callable[int],  # E: Expected 2 arguments for `Callable`, got 1
    d: Callable[[], ...],  # E: `...` is not a valid return type
    e: Callable[[int, ...], str],  # E: Unrecognized callable type form
    g: Optional,  # E: Expected a type argument for `Optional`
) -> None:
    reveal_type(b)  # E: revealed type: int


x: Self[int]  # E: `Self` may not be subscripted

# Forms that name a type directly are still forms when subscripted.
from typing import LiteralString, Never, NoReturn

y = LiteralString[int]  # E: `LiteralString` may not be subscripted
z = Never[int]  # E: `Never` may not be subscripted
w = NoReturn[int]  # E: `NoReturn` may not be subscripted


def g(v: NoReturn[int]) -> None: ...  # E: `NoReturn` may not be subscripted
