# A lambda passed to a value of two callable classes at once is inferred once per class, each
# time against that class's parameter type; it is never inferred on its own without one.
from typing import Callable, reveal_type


class TakesInt:
    def __call__(self, f: Callable[[int], object]) -> int: ...


class TakesStr:
    def __call__(self, f: Callable[[str], object]) -> str: ...


def both(x: TakesInt) -> None:
    if isinstance(x, TakesStr):
        # Only the call that fits best shows what happens in the lambda's body.
        x(lambda p: reveal_type(p))  # E: revealed type: int
        # The body fits only one of the two: the other's complaint is not shown.
        x(lambda q: q.bit_length())
        x(lambda r: r.upper())
