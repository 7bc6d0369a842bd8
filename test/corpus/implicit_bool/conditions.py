# A value used as a condition is reported, with its type, unless it is a `bool`; a coroutine is
# reported as one that was not awaited instead.
from typing import Any


async def fetch() -> int:
    return 1


def conditions(n: int, s: str | None, b: bool, a: Any) -> None:
    if n:  # E: Implicit conversion of `int` to `bool` is not allowed
        pass
    while s:  # E: Implicit conversion of `str | None` to `bool` is not allowed
        pass
    if b or a:
        pass
    x = 1 if n else 2  # E: Implicit conversion of `int` to `bool` is not allowed
    if fetch():  # E: Coroutine used as a condition. Did you forget to `await`?
        pass
