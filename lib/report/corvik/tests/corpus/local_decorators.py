from typing import Callable


def outer() -> None:
    def deco(f: Callable[[], int]) -> Callable[[], int]:
        return f

    @deco
    def inner() -> int:
        return 1

    inner()
