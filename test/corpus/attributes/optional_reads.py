# A read through a value that may be `None` is an error until the `None` is ruled out; the
# standard streams of `sys` are declared that way.
import sys
from typing import reveal_type

from unresolved_module import Unresolved  # type: ignore


def stdout_fileno() -> int:
    return sys.__stdout__.fileno()  # E: Object of class `NoneType` has no attribute `fileno`


def checked_fileno() -> int:
    stream = sys.__stdout__
    if stream is None:
        return -1
    return stream.fileno()  # !E: has no attribute


def guarded(text: str | None) -> str:
    if text:
        return text.upper()  # !E: has no attribute
    return ""


# A base that could not be resolved stands for any class: what the class does not declare
# may come from it.
class FromAny(Unresolved):
    declared: int = 0


def reads_any_base(f: FromAny) -> None:
    reveal_type(f.declared)  # E: revealed type: int
    f.undeclared  # !E: has no attribute


class Base:
    def __init__(self) -> None:
        self.size = 0


class Child(Base):
    pass


def inherited(c: Child) -> None:
    reveal_type(c.size)  # E: revealed type: int
    Child.size  # E: Instance-only attribute `size` of class `Child` is not visible on the class


def union_read(v: int | str) -> None:
    v.upper()  # E: Object of class `int` has no attribute `upper`
    if isinstance(v, str):
        v.upper()  # !E: has no attribute


def f() -> None: ...


f.marker = True  # E: Object of class `FunctionType` has no attribute `marker`
