# An old-style type variable needs a scope that binds it: a generic function, class or alias,
# or a callable type that it makes generic.
from typing import Callable, TypeVar

T = TypeVar("T")

loose: T  # E: Type variable `T` is not in scope
identity_fn: Callable[[T], T]


def identity(v: T) -> T:
    return v
