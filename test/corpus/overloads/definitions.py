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
