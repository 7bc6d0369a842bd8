# The exit method is called with an exception's three values and with three `None`s; a method
# that accepts neither gets one diagnostic per form instead of one per argument, and what it
# returns decides whether the statement may swallow an exception.
from typing import Any, Literal, reveal_type


class Strict:
    def __enter__(self) -> int:
        return 1

    def __exit__(self, t: int, v: int, tb: int) -> None:
        return None


class OnlyTraceback:
    def __enter__(self) -> int:
        return 1

    def __exit__(self, t: object, v: object, tb: int) -> None:
        return None


class Swallows:
    def __enter__(self) -> None:
        return None

    def __exit__(self, *args: object) -> Literal[True]:
        return True


class Passes:
    def __enter__(self) -> None:
        return None

    def __exit__(self, *args: object) -> Literal[False]:
        return False


class Unknown:
    def __enter__(self) -> Any:
        return None

    def __exit__(self, *args: object) -> None:
        return None


class SyncEnter:
    def __aenter__(self) -> int:
        return 1

    async def __aexit__(self, *args: object) -> None:
        return None


class SyncExit:
    async def __aenter__(self) -> int:
        return 1

    def __aexit__(self, *args: object) -> None:
        return None


def exits() -> None:
    # E: `__exit__` must be callable with the argument types (type[BaseException], BaseException, TracebackType)
    # E: `__exit__` must be callable with the argument types (None, None, None)
    with Strict():
        pass
    # E: Argument `TracebackType` is not assignable to parameter `tb`
    # E: Argument `None` is not assignable to parameter `tb`
    with OnlyTraceback():
        pass


def swallowed() -> int:  # E: one or more paths are missing an explicit `return`
    with Swallows():
        return 1


def not_swallowed() -> int:
    with Passes():
        return 1


def declared() -> None:
    s: str
    with Unknown() as s:
        reveal_type(s)  # E: revealed type: str


async def not_async() -> None:
    async with SyncEnter():  # E: Expected `__aenter__` to be async
        pass
    async with SyncExit():  # E: Expected `__aexit__` to be async
        pass
