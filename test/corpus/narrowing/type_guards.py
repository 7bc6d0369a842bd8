# User-defined narrowing functions: `TypeIs` narrows both branches, `TypeGuard` only the
# positive one.
from typing import TypeGuard, reveal_type

from typing_extensions import TypeIs  # `typing.TypeIs` is new in Python 3.13


def is_str(x: object) -> TypeIs[str]:
    return isinstance(x, str)


def all_ints(xs: list[object]) -> TypeGuard[list[int]]:
    return all(isinstance(x, int) for x in xs)


def use(v: int | str, xs: list[object]) -> None:
    if is_str(v):
        reveal_type(v)  # E: revealed type: str
    else:
        reveal_type(v)  # E: revealed type: int
    if all_ints(xs):
        reveal_type(xs)  # E: revealed type: list[int]
    else:
        reveal_type(xs)  # E: revealed type: list[object]


def no_argument() -> TypeIs[int]:  # E: Type guard functions must accept at least one positional argument
    return True


def incompatible(x: int) -> TypeIs[str]:  # E: Return type `str` must be assignable to the first argument type `int`
    return False
