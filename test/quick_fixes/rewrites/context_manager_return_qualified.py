#@ action: Replace `Iterator` with `Generator`
#@ python: 3.13
import typing
from contextlib import contextmanager
@«contextmanager»
def f() -> typing.Iterator[int]:
    yield 1
# === after
import typing
from contextlib import contextmanager
@contextmanager
def f() -> typing.Generator[int]:
    yield 1
