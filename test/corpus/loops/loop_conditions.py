# A `while` test is a condition like an `if` test: its `__bool__` must be callable and must be
# able to return.
from typing import NoReturn


class NeverBool:
    def __bool__(self) -> NoReturn:
        raise ValueError


class IntBool:
    __bool__: int = 1


def loops(a: NeverBool, b: IntBool, n: int) -> None:
    while a:  # E: The `__bool__` method of `NeverBool` returns `Never`, so it cannot be used as a boolean
        pass
    while b:  # E: The `__bool__` attribute of `IntBool` has type `int`, which is not callable
        pass
    while n:
        n -= 1
    assert b  # E: The `__bool__` attribute of `IntBool` has type `int`, which is not callable
