# `type[None]` is the class object of `None` (NoneType): it works as a class test, alone, in a
# tuple, and after a test that left only the class of `None` possible.
from typing import reveal_type


def tests(x: object, k: type[None], c: type[int] | None) -> None:
    isinstance(x, k)
    isinstance(x, (int, k))
    issubclass(int, k)
    if isinstance(x, type(None)):
        pass
    if issubclass(c, int):  # E: not assignable to parameter `cls` with type `type`
        pass
    elif issubclass(bool, c):
        reveal_type(c)  # E: revealed type: type[None]
