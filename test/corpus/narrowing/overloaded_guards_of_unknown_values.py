# A value of unknown type may match several overloads of a guard, so the call's own type is
# unknown; yet where the call returns true the value passed one of the guards it matched, and
# it is narrowed to the union of their types.
import dataclasses
from typing import Any, TypeGuard, overload, reveal_type

from typing_extensions import TypeIs


@overload
def is_kind(x: int) -> TypeIs[bool]: ...
@overload
def is_kind(x: object) -> TypeIs[str]: ...
def is_kind(x: object) -> bool:
    return isinstance(x, (bool, str))


@overload
def mixed(x: int) -> TypeIs[bool]: ...
@overload
def mixed(x: object) -> bool: ...
def mixed(x: object) -> bool:
    return isinstance(x, bool)


@overload
def guard_both(x: int) -> TypeGuard[bool]: ...
@overload
def guard_both(x: object) -> TypeGuard[str]: ...
def guard_both(x: object) -> bool:
    return True


def unknown(x: Any, y: object, n: int) -> None:
    if dataclasses.is_dataclass(x):
        reveal_type(x)  # E: revealed type: DataclassInstance | type[DataclassInstance]
    else:
        reveal_type(x)  # E: revealed type: Any
    if dataclasses.is_dataclass(y):
        reveal_type(y)  # E: revealed type: DataclassInstance | type[DataclassInstance]
    if is_kind(x):
        reveal_type(x)  # E: revealed type: bool | str
    if is_kind(n):
        reveal_type(n)  # E: revealed type: bool
    if mixed(x):
        # An overload that only returns `bool` narrows nothing.
        reveal_type(x)  # E: revealed type: Any
    if guard_both(x):
        reveal_type(x)  # E: revealed type: bool | str
