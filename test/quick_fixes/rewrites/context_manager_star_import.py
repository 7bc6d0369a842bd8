#@ refuse: Replace `Iterator`
#@ python: 3.12
from contextlib import contextmanager
from typing import *
@«contextmanager»
def f() -> Iterator[int]:
    yield 1
