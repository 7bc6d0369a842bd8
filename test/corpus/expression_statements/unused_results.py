# A statement that only evaluates an expression drops its value. Dropping a coroutine means the
# async function never runs; dropping a call's result may be a slip too (when that check is on).
from typing import Any, Coroutine, NoReturn, TypeVar, assert_type, reveal_type


async def fetch() -> int:
    return 1


async def fetch_later() -> Coroutine[Any, Any, int]:
    return fetch()


def count() -> int:
    return 1


def nothing() -> None:
    pass


def fail() -> NoReturn:
    raise ValueError


def unknown() -> Any:
    return 1


class Plain:
    pass


def plain() -> Plain:
    return Plain()


def plain_list() -> list[Plain]:
    return []


async def coroutines() -> None:
    fetch()  # E: Result of async function call is unused. Did you forget to `await`?
    await fetch()
    # E: Result of `await` is itself a coroutine that is silently discarded. Either `await` it
    #  again or pass it to a consumer
    await fetch_later()
    await (await fetch_later())
    # A coroutine that is not a call is dropped just the same.
    pending = fetch()
    pending  # E: Result of async function call is unused
    await pending


def results(flag: bool) -> None:
    count()  # E: Result of call expression is of type `int` and is not used
    plain()  # E: Result of call expression is of type `Plain` and is not used
    plain_list()  # E: Result of call expression is of type `list[Plain]` and is not used
    nothing()
    unknown()
    if flag:
        fail()
    # Only calls are judged: a name or an attribute read as a statement is not.
    count
    _ = count()
    x = count()
    reveal_type(x)  # E: revealed type: int
    assert_type(x, int)


def declarations() -> None:
    TypeVar("T")  # E: TypeVar must be assigned to a variable
