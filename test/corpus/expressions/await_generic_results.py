# A coroutine's result that keeps a call's free type parameter (an argument that is itself
# generic) is generic again once awaited: each call of the awaited callable solves it afresh.
from typing import Awaitable, Callable, reveal_type


def ident[U](x: U) -> U: ...
async def apply[T](f: Callable[[T], T]) -> Callable[[T], T]: ...
def later[T](f: Callable[[T], T]) -> Awaitable[Callable[[T], T]]: ...


async def main() -> None:
    g = await apply(ident)
    reveal_type(g)  # E: revealed type: [U](U) -> U
    reveal_type(g(1))  # E: revealed type: int
    reveal_type(g("a"))  # E: revealed type: str
    h = await later(ident)
    reveal_type(h(b""))  # E: revealed type: bytes
