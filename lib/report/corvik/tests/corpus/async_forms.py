from typing import AsyncIterator


class Stream:
    def __aiter__(self) -> AsyncIterator[int]:
        raise NotImplementedError

    async def __aenter__(self) -> "Stream":
        return self

    async def __aexit__(self, *args: object) -> None:
        pass


async def consume(s: Stream) -> None:
    async for x in s:
        pass
    async with s:
        pass
