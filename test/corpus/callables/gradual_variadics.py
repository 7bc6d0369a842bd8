# `*args: Any, **kwargs: Any` make a signature consistent with any parameters, but only in
# place of the variadics: the parameters written before them still have to match.
from typing import Any, Callable, Protocol


class AnyCall(Protocol):
    def __call__(self, *args: Any, **kwargs: Any) -> None: ...


class IntThenAny(Protocol):
    def __call__(self, a: int, /, *args: Any, **kwargs: Any) -> None: ...


def untyped(*args, **kwargs) -> None: ...


def int_first(a: int, *args, **kwargs) -> None: ...


def cases(any_call: AnyCall, int_then_any: IntThenAny) -> None:
    a1: Callable[[str], None] = any_call
    a2: Callable[[int, str], None] = untyped
    a3: Callable[[int], None] = int_then_any
    a4: Callable[[int, str, bytes], None] = int_then_any
    a5: Callable[[int, str], None] = int_first
    # E: `IntThenAny` is not assignable to variable `b1` with type `(str) -> None`
    b1: Callable[[str], None] = int_then_any
    b2: Callable[[str], None] = int_first  # E: is not assignable to variable `b2` with type `(str) -> None`
    b3: Callable[[], None] = int_first  # E: is not assignable to variable `b3` with type `() -> None`
