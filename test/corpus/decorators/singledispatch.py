# A `functools.singledispatch` function is called through its own signature, any type allowed in
# the dispatch position.
from functools import singledispatch
from typing import reveal_type


@singledispatch
def show(x: int, width: int = 0) -> str:
    return str(x)


@singledispatch
def nothing() -> None: ...  # E: Singledispatch function requires at least one parameter


@singledispatch
def keyword_only(*, x: int) -> None: ...  # E: First parameter of a singledispatch function must be positional


def calls() -> None:
    reveal_type(show(1))  # E: revealed type: str
    show("a")
    show(1, "a")  # E: Argument `Literal['a']` is not assignable to parameter `width` with type `int`


# A generic one reads as its dispatcher class too, whose argument cannot be solved from `T`.
@singledispatch
def ident[T](x: T) -> T:
    return x


reveal_type(show)  # E: revealed type: _SingleDispatchCallable[str]
reveal_type(ident)  # E: revealed type: _SingleDispatchCallable[Unknown]
reveal_type(ident(1))  # E: revealed type: int
