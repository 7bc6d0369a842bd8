# A type that a later use may still fix prints in a message as what it stands for now.
from typing import Never, TypedDict


class Box[T]:
    pass


def unbox[T](b: Box[T]) -> T: ...


def never_boxed(x: Never) -> int:
    # The call leaves `T` open; the message shows it as unknown.
    return [unbox(x)]  # E: Returned type `list[Unknown]` is not assignable


class Options(TypedDict):
    orders: bool


def empty_list() -> None:
    opts: Options = {"orders": []}  # E: `list[Unknown]` is not assignable to TypedDict key `orders`


def open_parameter(n: int) -> None:
    # The parameter's own type variable, not solved by this argument, prints as a variable.
    unbox(n)  # E: parameter `b` with type `Box[@_]` in function `unbox`
