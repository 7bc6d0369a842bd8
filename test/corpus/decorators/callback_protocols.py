# A decorator that returns an instance of a callback protocol gives the protocol's `__call__`.
from typing import Callable, Protocol, reveal_type


class Handler(Protocol):
    def __call__(self, x: int) -> str: ...


def as_handler(f: Callable[[int], str]) -> Handler: ...


@as_handler
def handle(x: int) -> str:
    return str(x)


def calls() -> None:
    reveal_type(handle(1))  # E: revealed type: str
    handle("a")  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int`
