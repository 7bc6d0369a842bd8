#@ action: Replace `Iterator` with `Generator`
#@ python: 3.13
from contextlib import contextmanager
from typing import Iterator
@«contextmanager»
def f() -> Iterator[int]:
    yield 1
# === after
from typing import Generator
from contextlib import contextmanager
from typing import Iterator
@contextmanager
def f() -> Generator[int]:
    yield 1
