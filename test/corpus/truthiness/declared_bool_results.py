# A conditional expression whose test has a `__bool__` declared to return a boolean literal
# takes only the branch that literal picks; one declared to return plain `bool` may take either.
from typing import Literal, assert_type


class Falsy:
    def __bool__(self) -> Literal[False]:
        return False


class Truthy:
    def __bool__(self) -> Literal[True]:
        return True


class Either:
    def __bool__(self) -> bool:
        return True


def branches(f: Falsy, t: Truthy, e: Either) -> None:
    assert_type(1 if f else "x", Literal["x"])
    assert_type(1 if t else "x", Literal[1])
    assert_type(1 if e else "x", Literal["x", 1])
