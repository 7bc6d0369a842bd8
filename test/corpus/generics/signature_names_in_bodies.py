# A body reads a name its function's signature mentions as the signature found it, also when
# the module binds the name again later, deletes it, or a class body imports it.
from typing import Callable, Optional


def f(x: Optional[int], y: str, z: Callable[[], int]) -> None:
    _a: None = Optional  # E: `type[Optional]` is not assignable to variable `_a`
    _b: None = str  # E: `type[str]` is not assignable to variable `_b`
    _c: None = Callable  # E: `type[Callable]` is not assignable to variable `_c`


def g() -> None:
    _a: None = Optional  # E: `int | type[Optional]` is not assignable to variable `_a`
    _b: None = str  # E: `int` is not assignable to variable `_b`
    _c: None = Callable  # E: `type[Callable]` is not assignable to variable `_c`


class C:
    from typing import Union

    def m(self, x: Union[int, str], y: bytes) -> None:
        _a: None = Union  # E: `type[Union]` is not assignable to variable `_a`
        _b: None = bytes  # E: `type[bytes]` is not assignable to variable `_b`


Optional = 3
str = 4
del Callable
