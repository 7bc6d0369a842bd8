# A value used as a boolean needs a callable `__bool__` that can return; a `__bool__`
# declared to return `Never` makes every use as a boolean an error.
from typing import Callable, NoReturn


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


# A `__bool__` is callable the way a call sees it: through a type variable bounded by a
# union its methods form a union, and an object with `__call__` may stand in for a method.
class CallsBack:
    def __call__(self) -> bool:
        return True


class CallableBool:
    __bool__ = CallsBack()


def bounded[T: int | None](x: T, y: CallableBool) -> T:
    if x:
        pass
    if y:
        pass
    return x


# A member without `__bool__` (a plain callable) does not hide the problems of the members
# after it: each offending member of a union is reported.
def union_members(f: Callable[[], int] | NeverBool, g: NeverBool | Callable[[], int]) -> None:
    if f:  # E: The `__bool__` method of `NeverBool` returns `Never`, so it cannot be used as a boolean
        pass
    if g:  # E: The `__bool__` method of `NeverBool` returns `Never`, so it cannot be used as a boolean
        pass
