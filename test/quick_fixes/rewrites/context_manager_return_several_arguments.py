#@ action: Replace `Iterator` with `Generator`
#@ python: 3.12
from contextlib import contextmanager
from typing import Generator, Iterator
@«contextmanager»
def f() -> Iterator[int, str]:
    yield 1
# === after
from contextlib import contextmanager
from typing import Generator, Iterator
@contextmanager
def f() -> Generator[int, str]:
    yield 1
