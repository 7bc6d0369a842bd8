# `NewType` makes a distinct subclass of its base: values of the base are not accepted where
# the new type is expected, and the new type cannot be subclassed.
from typing import NewType, reveal_type

UserId = NewType("UserId", int)


def lookup(uid: UserId) -> None:
    pass


def use(n: int) -> None:
    uid = UserId(n)
    reveal_type(uid)  # E: revealed type: UserId
    lookup(uid)
    lookup(n)  # E: Argument `int` is not assignable to parameter `uid` with type `UserId`
    reveal_type(uid + 1)  # E: revealed type: int
    UserId("x")  # E: Argument `Literal['x']` is not assignable to parameter `_x` with type `int`


class Admin(UserId):  # E: Subclassing a NewType not allowed
    pass


# The name given must be the name assigned; the type is made under the assigned name anyway.
Misnamed = NewType("MisNamed", int)  # E: Expected string literal "Misnamed"


def misnamed(n: int) -> None:
    reveal_type(Misnamed(n))  # E: revealed type: Misnamed
