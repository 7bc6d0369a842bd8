#@ action: Replace `Iterator` with `Generator`
#@ python: 3.12
from contextlib import contextmanager
from typing import Generator, Iterator
@«contextmanager»
def f() -> Iterator[(int)]:
    yield 1
# === after
from contextlib import contextmanager
from typing import Generator, Iterator
@contextmanager
def f() -> Generator[(int), None, None]:
    yield 1
