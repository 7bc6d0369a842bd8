# `functools.wraps(f)` applied by a call is the wrapper itself marked as wrapping `f`, the same
# type the decorator form gives it.
import functools
from typing import Any, reveal_type


def target(x: int) -> int:
    return x


def wrapper(*args: Any, **kwargs: Any) -> Any:
    return target(*args, **kwargs)


def as_call() -> None:
    wrapped = functools.wraps(target)(wrapper)
    reveal_type(wrapped)  # E: revealed type: (*args: Any, **kwargs: Any) -> Any
    reveal_type(wrapped.__wrapped__)  # E: revealed type: (x: int) -> int


def as_decorator() -> None:
    @functools.wraps(target)
    def inner(*args: Any, **kwargs: Any) -> Any:
        return target(*args, **kwargs)

    reveal_type(inner)  # E: revealed type: (*args: Any, **kwargs: Any) -> Any
    reveal_type(inner.__wrapped__)  # E: revealed type: (x: int) -> int
