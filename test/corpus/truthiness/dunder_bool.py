# A value used as a boolean needs a callable `__bool__` that can return; a `__bool__`
# declared to return `Never` makes every use as a boolean an error.
from typing import NoReturn


class NeverBool:
    def __bool__(self) -> NoReturn:
        raise ValueError


class IntBool:
    __bool__: int = 1


class Plain:
    pass


def conditions(a: NeverBool, b: IntBool, c: Plain, d: int | None) -> None:
    if a:  # E: The `__bool__` method of `NeverBool` returns `Never`, so it cannot be used as a boolean
        pass
    if b:  # E: The `__bool__` attribute of `IntBool` has type `int`, which is not callable
        pass
    if c:
        pass
    if d:
        pass
