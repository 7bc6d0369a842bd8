# `await` gives the result of an awaitable and reports a value that is not awaitable.
from typing import Awaitable, reveal_type


async def get() -> str:
    return ""


async def main(x: int | Awaitable[str]) -> None:
    reveal_type(await get())  # E: revealed type: str
    await 1  # E: Type `Literal[1]` is not awaitable
    await x  # E: Type `int` is not awaitable
