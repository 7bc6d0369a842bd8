# Calls of the library functions the checker handles specially name their definitions.
from typing import cast
import typing


def forms(x: object, xs: list[int]) -> None:
    len(xs)
    isinstance(x, int)
    cast(int, x)
    typing.cast(str, x)
    callable(x)
    sorted(xs, key=len)
