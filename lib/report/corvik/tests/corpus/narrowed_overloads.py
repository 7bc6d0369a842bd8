from functools import partial
from typing import Iterator


def pull(it: Iterator[int]) -> None:
    step = partial(next, it)
    step()
