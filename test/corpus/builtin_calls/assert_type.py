# `assert_type` passes when the first argument's type is equivalent to the second argument.
from typing import Any, assert_type


class Animal:
    pass


class Dog(Animal):
    pass


def checks(n: int, d: Dog, maybe: str | None, a: Any) -> None:
    assert_type(n, int)
    assert_type(d, Dog)
    assert_type(maybe, str | None)
    assert_type(maybe, None | str)
    assert_type(n, str)  # E: assert_type(int, str) failed
    # A subtype is not enough: the types must be equivalent.
    assert_type(d, Animal)  # E: assert_type(Dog, Animal) failed
    assert_type(a, Any)


def arity(n: int) -> None:
    assert_type(n)  # E: assert_type needs 2 positional arguments, got 1


class Walker:
    pass


def narrowed(d: Dog, w: Walker) -> None:
    if isinstance(d, Walker):
        # The narrowed value's type cannot be written; it fits the asserted type but is not
        # the same type, which the message says.
        assert_type(d, Walker)  # E: assert_type(Dog & Walker, Walker) failed\n  `Dog & Walker` is a subtype of `Walker`, but they are not equivalent
        # Not a subtype at all: no such line.
        assert_type(d, int)  # E: assert_type(Dog & Walker, int) failed  # !E: is a subtype
