#@ refuse: Replace `AsyncIterator`
#@ python: 3.12
from contextlib import asynccontextmanager
from typing import AsyncGenerator, AsyncIterator, TypeVarTuple
Ts = TypeVarTuple("Ts")
@«asynccontextmanager»
async def f() -> AsyncIterator[*Ts]:
    yield 1
