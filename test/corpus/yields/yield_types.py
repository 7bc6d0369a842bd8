# Yielded values are checked against the declared yield type; a `yield` expression has the
# send type, a `yield from` expression the delegate's return type.
from typing import AsyncGenerator, Generator, Iterator, reveal_type


def declared() -> Generator[int, str, None]:
    yield "x"  # E: Yielded type `Literal['x']` is not assignable to declared yield type `int`
    yield  # E: Expected to yield a value of type `int`, but a bare `yield` gives `None` instead
    x = yield 1
    reveal_type(x)  # E: revealed type: str


def optional_items() -> Generator[int | None, None, None]:
    yield


def iterator() -> Iterator[int]:
    x = yield 1
    reveal_type(x)  # E: revealed type: None


def sub() -> Generator[int, None, str]:
    yield 1
    return "done"


def delegating() -> Generator[int, None, None]:
    x = yield from sub()
    reveal_type(x)  # E: revealed type: str


# A plain iterable delegates like a generator of its elements that takes and returns `None`.
def wrong_delegate() -> Generator[str, None, None]:
    yield from [1, 2]  # E: Cannot yield from `Generator[int]`, which is not assignable to declared return type `Generator[str, None, Unknown]`


def not_iterable() -> Iterator[int]:
    yield from 5  # E: yield from value must be iterable, got `Literal[5]`


# An empty display, or a list whose element type is not known yet, is still iterable: it
# delegates elements of an unknown type.
def from_empty():
    yield from []


def from_empty_declared() -> Iterator[int]:
    yield from []
    yield from ()


def from_list_filled_later():
    items = []
    yield from items
    items.append(1)


reveal_type(from_empty)  # E: revealed type: () -> Generator[Unknown, Unknown]
for item in from_empty():
    reveal_type(item)  # E: revealed type: Unknown


async def agen() -> AsyncGenerator[int, str]:
    x = yield 1
    reveal_type(x)  # E: revealed type: str


async def no_yield_from() -> AsyncGenerator[int, None]:
    yield 1
    yield from [1]  # E: Invalid `yield from` in async function
