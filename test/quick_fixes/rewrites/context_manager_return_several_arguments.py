#@ refuse: Replace `Iterator`
#@ python: 3.13
from contextlib import contextmanager
from typing import Generator, Iterator
@«contextmanager»
def f() -> Iterator[int, str]:
    yield 1
