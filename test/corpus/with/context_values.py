# `with ... as x` binds the result of `__enter__`; the exit method must return something
# usable as a flag, and an object without the protocol is no context manager.
from types import TracebackType
from typing import Literal, reveal_type


class Opened:
    def __enter__(self) -> int:
        return 1

    def __exit__(self, t: object, v: object, tb: object) -> None:
        return None


class Other:
    def __enter__(self) -> str:
        return ""

    def __exit__(self, t: object, v: object, tb: object) -> Literal[False]:
        return False


class BadExit:
    def __enter__(self) -> int:
        return 1

    def __exit__(self, t: object, v: object, tb: object) -> int:
        return 0


class AsyncOnly:
    async def __aenter__(self) -> bytes:
        return b""

    async def __aexit__(self, t: object, v: object, tb: TracebackType | None) -> None:
        return None


def use(flag: bool) -> None:
    with Opened() as a:
        reveal_type(a)  # E: revealed type: int
    with (Opened() if flag else Other()) as b:
        reveal_type(b)  # E: revealed type: int | str
    with BadExit():  # E: Return type `int` of function `BadExit.__exit__` is not assignable to expected return type `bool | None`
        pass
    with 42:  # E: Cannot use `Literal[42]` as a context manager
        pass


async def use_async() -> None:
    async with AsyncOnly() as c:
        reveal_type(c)  # E: revealed type: bytes


def declared() -> None:
    d: str
    with Opened() as d:  # E: `int` is not assignable to variable `d` with type `str`
        reveal_type(d)  # E: revealed type: str
