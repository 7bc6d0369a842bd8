# Rules for declaring overloads.
from typing import overload


@overload
def single(x: int) -> int: ...  # E: Overloaded function needs at least two @overload declarations
def single(x: int) -> int:
    return x


@overload
def no_impl(x: int) -> int: ...  # E: Overloaded function must have an implementation
@overload
def no_impl(x: str) -> str: ...


@overload
def narrow_impl(x: int) -> int: ...
@overload
def narrow_impl(x: str) -> str: ...  # E: does not accept all arguments that overload signature
def narrow_impl(x: int) -> int | str:
    return x


@overload
def narrow_return(x: int) -> int: ...
@overload
def narrow_return(x: str) -> str: ...  # E: Overload return type `str` is not assignable to implementation return type `int`
def narrow_return(x: int | str) -> int:
    return 1


# An implementation without a return annotation is not held to the overloads' return types:
# its inferred type states no intent.
@overload
def wrap(x: int) -> list[int]: ...
@overload
def wrap(x: str) -> list[str]: ...
def wrap(x: int | str):
    return [x]


@overload
def unannotated(x: int) -> int: ...
@overload
def unannotated(x: str) -> str: ...
def unannotated(x):
    return x
