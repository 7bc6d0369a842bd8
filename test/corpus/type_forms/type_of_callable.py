# `type[Callable]` names a special form, not a class: no class object fits it, so it is no
# `type` and no `type[...]`. A plain class object still is.
from typing import Any, Callable


def takes(tc: type[Callable], ti: type[int]) -> None:
    a: type = tc  # E: `type[(...) -> Unknown]` is not assignable to variable `a` with type `type[Any]`
    b: type[Any] = tc  # E: `type[(...) -> Unknown]` is not assignable to variable `b` with type `type[Any]`
    c: object = tc
    d: type = ti
