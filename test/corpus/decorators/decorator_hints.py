# A decorator that expects a callable types the unannotated parameters of what it decorates.
from typing import Callable, reveal_type


def takes_int_str(f: Callable[[int, str], None]) -> Callable[[int, str], None]:
    return f


@takes_int_str
def handler(a, b) -> None:
    reveal_type(a)  # E: revealed type: int
    reveal_type(b)  # E: revealed type: str
