# Generators: yielded values must fit the declared yield type, and a generator function
# must be declared to return a generator type.
from typing import AsyncIterator, Generator, Iterable, Iterator, reveal_type


def counter(limit: int) -> Iterator[int]:
    i = 0
    while i < limit:
        yield i
        i += 1


def wrong_yield(s: str) -> Iterator[int]:
    yield s  # E: Yielded type `str` is not assignable to declared yield type `int`


def not_a_generator_type() -> int:  # E: Generator function should return `Generator`
    yield 1


def with_send() -> Generator[int, str, bool]:
    received = yield 1
    reveal_type(received)  # E: revealed type: str
    return True


def delegate() -> Generator[int, str, None]:
    done = yield from with_send()
    reveal_type(done)  # E: revealed type: bool


async def ticks() -> AsyncIterator[int]:
    yield 1


def consume() -> None:
    for n in counter(3):
        reveal_type(n)  # E: revealed type: int


# Any type a generator is assignable to may be declared, without fixing what it yields.
def declared_object() -> object:
    yield 1


def declared_iterable() -> "Iterable[int]":
    yield 1


def declared_iterable_of_str() -> "Iterable[str]":
    yield 1  # E: Yielded type `Literal[1]` is not assignable to declared yield type `str`


def declared_union(flag: bool) -> Iterator[int] | None:
    yield 1


async def declared_async_object() -> object:
    yield 1


async def declared_async_int() -> int:  # E: Async generator function should return `AsyncGenerator`
    yield 1
