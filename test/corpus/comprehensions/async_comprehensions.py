# An `async for` clause makes a list, set or dict comprehension a coroutine's work, so it needs
# an enclosing `async def`; a generator expression may be asynchronous anywhere, as it only
# builds an asynchronous generator. Comprehensions between the clause and the function do not
# count as functions of their own.
from typing import AsyncIterator, reveal_type


def plain(ait: AsyncIterator[int]) -> None:
    [x async for x in ait]  # E: `async` can only be used inside an async function
    {x async for x in ait}  # E: `async` can only be used inside an async function
    {x: x async for x in ait}  # E: `async` can only be used inside an async function
    reveal_type((x async for x in ait))  # E: revealed type: AsyncGenerator[int]


async def coroutine(ait: AsyncIterator[int], rows: list[list[int]]) -> None:
    reveal_type([x async for x in ait])  # E: revealed type: list[int]
    reveal_type([[x async for x in ait] for _ in rows])  # E: revealed type: list[list[int]]
    # A lambda is a function of its own, and not an async one.
    lambda: [x async for x in ait]  # E: `async` can only be used inside an async function


def nested_in_plain(ait: AsyncIterator[int]) -> None:
    # A comprehension in a later clause's iterable looks outwards through the enclosing one.
    [y for y in [1] for _ in [x async for x in ait]]  # E: `async` can only be used inside an async function


# A later clause reads the names of the earlier ones, and its iterable is read inside the
# comprehension.
def later_clauses(rows: list[list[str]]) -> None:
    reveal_type([cell for row in rows for cell in row])  # E: revealed type: list[str]
    reveal_type([cell for row in rows if row for cell in row if cell])  # E: revealed type: list[str]
