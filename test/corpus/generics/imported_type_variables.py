# A function's signature may mix imported type variables with imported builtin classes and
# typing forms: only the variables make the function generic.
from typing import AnyStr, Callable, Optional, reveal_type

from helpers import T, Box


def pick(a: AnyStr, b: Optional[str]) -> AnyStr:
    return a


def keep(x: T, f: Callable[[T], int], label: str) -> list[T]:
    return [x]


def unwrap(b: Box, default: T) -> T:
    return default


def calls(data: bytes, n: int) -> None:
    reveal_type(pick(data, None))  # E: revealed type: bytes
    reveal_type(pick("s", "t"))  # E: revealed type: str
    reveal_type(keep(n, lambda v: v, "x"))  # E: revealed type: list[int]
    reveal_type(unwrap(Box(), 1.5))  # E: revealed type: float
    keep(n, lambda v: v, 1)  # E: Argument `Literal[1]` is not assignable to parameter `label`


# --- helpers.py
from typing import TypeVar

T = TypeVar("T")


class Box: ...
