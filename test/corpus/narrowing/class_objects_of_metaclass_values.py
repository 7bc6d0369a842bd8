# A value whose type is a metaclass is a class object of some class, as a value of `type` is:
# testing against it narrows to a class not known here, and it narrows under `issubclass` as
# a class object does.
from typing import Callable, reveal_type


class Meta(type): ...


class Filter:
    name: str = ""


def by_value(x: object, m: Meta, t: type) -> None:
    if isinstance(x, m):
        reveal_type(x)  # E: revealed type: Unknown
    if isinstance(x, t):
        reveal_type(x)  # E: revealed type: Unknown


def of_classes(c: Meta) -> None:
    if issubclass(c, Filter):
        reveal_type(c.name)  # E: revealed type: str


# `Callable` written as a class object tests for any callable value.
def callables(y: object) -> None:
    if isinstance(y, Callable):
        reveal_type(y)  # E: revealed type: (...) -> Unknown
        y(1)
