# A value used as a condition by `not` or a conditional expression needs a callable `__bool__`
# that can return; each misuse is reported once.
from typing import NoReturn


class NeverBool:
    def __bool__(self) -> NoReturn:
        raise ValueError


class IntBool:
    __bool__: int = 1


def conditions(a: NeverBool, b: IntBool, n: int) -> None:
    x = 1 if a else 2  # E: The `__bool__` method of `NeverBool` returns `Never`
    y = 1 if b else 2  # E: The `__bool__` attribute of `IntBool` has type `int`, which is not callable
    z = not a  # E: The `__bool__` method of `NeverBool` returns `Never`
    w = not n  # !E: __bool__
