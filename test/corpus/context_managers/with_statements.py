# `with` binds the result of `__enter__`; the value must be a context manager.
from contextlib import contextmanager
from typing import Iterator, reveal_type


class Resource:
    def __enter__(self) -> "Handle":
        return Handle()

    def __exit__(self, *args: object) -> None:
        pass


class Handle:
    pass


@contextmanager  # E: Call to deprecated overload `contextlib.contextmanager`
def opened(path: str) -> Iterator[int]:
    yield 0


def use(n: int) -> None:
    with Resource() as h:
        reveal_type(h)  # E: revealed type: Handle
    with opened("x") as fd:
        reveal_type(fd)  # E: revealed type: int
    with n:  # E: Cannot use `int` as a context manager
        pass
