#@ action: Replace `AsyncIterator` with `AsyncGenerator`
#@ python: 3.12
from collections.abc import AsyncGenerator, AsyncIterator
from contextlib import asynccontextmanager
@«asynccontextmanager»
async def f() -> AsyncIterator[int]:
    yield 1
# === after
from collections.abc import AsyncGenerator, AsyncIterator
from contextlib import asynccontextmanager
@asynccontextmanager
async def f() -> AsyncGenerator[int, None]:
    yield 1
